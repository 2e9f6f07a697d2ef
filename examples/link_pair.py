#!/usr/bin/env python3
"""link_pair.py - link_pair.c in Python, on the installed kova package.

Usage: link_pair.py A B

Registers cards A and B, reads both statistics records of each, opens both links, sends a
transparent text from A to B and a normal text from B to A, reads each at the other end, waits
until both links are quiet, reads the records again and prints every named counter of both
records of both cards with its change, in the same format as link_pair.c (examples/README.md).

Exit status: 0 done; 1 bad arguments; 2 no driver; 3 a card could not be registered; 4 a
card's firmware did not answer a command as expected; 5 a text did not arrive intact.
"""

import sys
import time

import kova

WAIT_SECONDS = 10
TRANSPARENT_TEXT = b"transparent: DLE \x10 ETX \x03 NUL \x00 FF \xff end"
NORMAL_TEXT = b"normal text from the second card"

# The frame-type counters carry the same label in the sent and the received group; the group
# goes in front of the label so that every printed name is unique.
GROUPS = (("cam_sent_", "CAM frames sent "), ("cam_received_", "CAM frames received "),
          ("sent_", "Frames sent "), ("received_", "Frames received "))


class TextLost(Exception):
    pass


def wait_quiet(card):
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        status = card.link_status()
        if (status.state, status.queued_rx, status.queued_tx) == (1, 0, 0):
            return
        if time.monotonic() > deadline:
            raise kova.KovaError(f"card {card.number}: the link did not fall quiet "
                                 f"(state {status.state})")
        time.sleep(0.01)


def send_text(sender, receiver, data, transparent):
    kind = "transparent" if transparent else "normal"
    sender.write(data, transparent=transparent, timeout=WAIT_SECONDS)
    text = receiver.read(timeout=WAIT_SECONDS)
    if text is None:
        print(f"{kind}: card {sender.number} -> card {receiver.number}, {len(data)} bytes sent, "
              "nothing received")
        raise TextLost()
    intact = text == kova.Text(data, transparent, "ETX", text.station)
    print(f"{kind}: card {sender.number} -> card {receiver.number}, {len(data)} bytes sent, "
          f"{len(text.data)} bytes received {'transparent' if text.transparent else 'normal'}: "
          f"{'intact' if intact else 'DIFFERENT'}")
    if not intact:
        raise TextLost()


def printed_name(record, name):
    for prefix, group in GROUPS:
        if record.name == "OperationalStats" and name.startswith(prefix):
            return group + record.label(name)
    return record.label(name)


def print_record(card, before, after):
    print(f"{after.name} of card {card.number}")
    for name, value in after.items():
        print(f"  {printed_name(after, name):<56} {value:5} ({value - before[name]:+d})")


def records(card):
    return card.stats(), card.bsc_error_stats()


def run(cards):
    before = [records(card) for card in cards]
    opened = ["opened" if card.open_link() else "open already" for card in cards]
    print(f"open: card {cards[0].number} {opened[0]}, card {cards[1].number} {opened[1]}")
    for sender, receiver, data, transparent in ((cards[0], cards[1], TRANSPARENT_TEXT, True),
                                                (cards[1], cards[0], NORMAL_TEXT, False)):
        send_text(sender, receiver, data, transparent)
        for card in cards:
            wait_quiet(card)
    after = [records(card) for card in cards]
    for card, old, new in zip(cards, before, after):
        for old_record, new_record in zip(old, new):
            print_record(card, old_record, new_record)


def main(argv):
    try:
        numbers = [int(a) for a in argv[1:]]
        cards = [kova.Card(n) for n in numbers]
        if len(cards) != 2 or numbers[0] == numbers[1]:
            raise ValueError()
    except ValueError:
        print("usage: link_pair.py A B   (two different cards, 0 to 15)", file=sys.stderr)
        return 1
    registered = []
    try:
        for card in cards:
            card.register()
            registered.append(card)
        run(cards)
        return 0
    except kova.DriverUnavailable:
        print("link_pair.py: the driver could not be opened", file=sys.stderr)
        return 2
    except kova.RegistrationRefused:
        print(f"link_pair.py: card {cards[len(registered)].number} could not be registered",
              file=sys.stderr)
        return 3
    except TextLost:
        return 5
    except kova.KovaError as error:
        print(f"link_pair.py: {error}", file=sys.stderr)
        return 4
    finally:
        for card in reversed(registered):
            card.deregister()
        kova.cleanup()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
