"""The package against a running system: two loaded cards joined by a line, named by
KOVA_TEST_CARDS ("A B"), under kovasim and kovad in the KOVA_ROOT of the test that runs this
module (tests/installed)."""

import os
import time
import unittest

import kova

TRANSPARENT_TEXT = b"transparent: DLE \x10 ETX \x03 NUL \x00 FF \xff end"
NORMAL_TEXT = b"normal text from the second card"
WAIT_SECONDS = 10
FRAMES = ("enq", "ack0", "ack1", "wack", "eot", "etx", "etb", "itb", "rvi", "ttd", "nak")


def setUpModule():
    global CARDS
    cards = os.environ.get("KOVA_TEST_CARDS", "").split()
    if len(cards) != 2:
        raise RuntimeError("KOVA_TEST_CARDS names the two linked cards of the running system")
    CARDS = tuple(int(c) for c in cards)


def wait_quiet(card):
    """Until the link is open with the line free and nothing queued either way."""
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        status = card.link_status()
        if (status.state, status.queued_rx, status.queued_tx) == (1, 0, 0):
            return
        if time.monotonic() > deadline:
            raise AssertionError(f"card {card.number}: the link did not fall quiet: {status}")
        time.sleep(0.01)


class LinkPair(unittest.TestCase):
    def setUp(self):
        self.a = kova.Card(CARDS[0])
        self.b = kova.Card(CARDS[1])
        for card in (self.a, self.b):
            card.register()
            self.addCleanup(card.deregister)

    def test_texts_cross_both_ways_and_counters_change(self):
        before = [card.stats() for card in (self.a, self.b)]
        errors_before = [card.bsc_error_stats() for card in (self.a, self.b)]
        # The firmware opened both links at start.
        self.assertEqual([self.a.open_link(), self.b.open_link()], [False, False])

        self.a.write(TRANSPARENT_TEXT, transparent=True, timeout=WAIT_SECONDS)
        self.assertEqual(self.b.read(timeout=WAIT_SECONDS),
                         kova.Text(TRANSPARENT_TEXT, transparent=True, end="ETX"))
        wait_quiet(self.a)
        wait_quiet(self.b)
        self.b.write(NORMAL_TEXT, timeout=WAIT_SECONDS)
        self.assertEqual(self.a.read(timeout=WAIT_SECONDS),
                         kova.Text(NORMAL_TEXT, transparent=False, end="ETX"))
        wait_quiet(self.a)
        wait_quiet(self.b)

        for card, old, old_errors in zip((self.a, self.b), before, errors_before):
            change = card.stats() - old
            for frame in FRAMES:
                expected = 1 if frame in ("enq", "ack0", "ack1", "eot", "etx") else 0
                with self.subTest(card=card.number, frame=frame):
                    self.assertEqual(change["sent_" + frame], expected)
                    self.assertEqual(change["received_" + frame], expected)
            errors = card.bsc_error_stats() - old_errors
            self.assertEqual({k: v for k, v in errors.items() if v}, {}, f"card {card.number}")

    def test_read_without_a_text_gives_none(self):
        wait_quiet(self.b)
        self.assertIsNone(self.b.read())

    def test_a_closed_link_refuses_texts_until_opened_again(self):
        self.assertTrue(self.a.close_link())
        self.assertFalse(self.a.close_link())
        try:
            with self.assertRaises(kova.CommandError) as refused:
                self.a.write(b"not sent")
            self.assertEqual(refused.exception.return_code, kova.ReturnCode.DEVICE_CLOSED)
            self.assertEqual(refused.exception.text, "The device is closed")
            self.assertIn("BSC_WRITE: return code 0x04", str(refused.exception))
        finally:
            self.assertTrue(self.a.open_link())
        self.assertEqual(self.a.link_status().state, 1)

    def test_bad_arguments_send_nothing(self):
        with self.assertRaises(ValueError):
            self.a.write(b"x", end="EOT")
        with self.assertRaises(ValueError):
            self.a.write(bytes(4001))

    def test_records_and_version(self):
        self.assertTrue(self.a.code_version().startswith("BSC V2"), self.a.code_version())
        self.assertEqual(len(self.a.comms_error_stats()), 8)
        self.assertEqual(self.a.link_status().label("state"), "Internal state:")
        reply = self.a.control(kova.Command.READ_CODE_VERSION)
        self.assertEqual(reply.return_code, 0)
        self.assertFalse(reply.truncated)

    def test_an_unconfigured_card_is_refused(self):
        unused = next(n for n in range(16) if n not in CARDS)
        with self.assertRaises(kova.RegistrationRefused):
            with kova.Card(unused):
                pass


if __name__ == "__main__":
    unittest.main()
