"""A card as an application uses it: registered while the ``with`` block lasts, and the
firmware's commands as methods."""

import ctypes
import time

from . import _library, commandset
from .commandset import BscFlag, Command, LibraryResult, ReturnCode
from .records import Record, Reply, Text, end_flags

_BLOCK = commandset.BLOCK

# Results of the set-up and registration calls, from vexa32mc.h.
_SETUP_FAILED = commandset.value("SETUP_FAILED")
_REGISTER_REFUSED = commandset.value("REGISTER_REFUSED")

# How often read() and write() ask again while they wait.
_POLL_SECONDS = 0.01


class KovaError(Exception):
    """A call of the library or a command of the firmware did not succeed."""


class DriverUnavailable(KovaError):
    """VEXASetup could not open the driver (kovad does not run, or is not reachable)."""


class RegistrationRefused(KovaError):
    """VEXARegisterCard refused the card (no such card, or it is being loaded)."""


class CommandError(KovaError):
    """A command answered with a return code other than 0."""

    def __init__(self, card, command, return_code):
        self.card = card
        self.command = command
        self.return_code = return_code
        self.text = commandset.return_code_text(command, return_code)
        super().__init__(
            f"card {card}: {commandset.command_name(command)}: return code 0x{return_code:02X}"
            + (f" - {self.text}" if self.text else ""))


def setup():
    """Opens the driver (VEXASetup): 1 set up, 2 set up already; DriverUnavailable otherwise.
    Card does this itself; after kovad was restarted the next setup opens the new one."""
    result = _library.load().VEXASetup()
    if result == _SETUP_FAILED:
        raise DriverUnavailable("the driver could not be opened")
    return result


def cleanup():
    """Closes the driver (VEXACleanup); the next setup opens it again."""
    _library.load().VEXACleanup()


def version():
    """The loaded library's version as (major, minor, patch)."""
    number = _library.load().VEXAVersion()
    return (number >> 16) & 0xFF, (number >> 8) & 0xFF, number & 0xFF


class Card:
    """One card, 0 to 15. ``with Card(0) as card:`` sets the library up and registers the card;
    leaving the block deregisters it."""

    def __init__(self, number):
        if not 0 <= number < commandset.MAX_CARDS:
            raise ValueError(f"cards are 0 to {commandset.MAX_CARDS - 1}, not {number}")
        self.number = number
        self._library = _library.load()
        self._block = ctypes.create_string_buffer(commandset.BLOCK_MAX_SIZE)
        self._registered = False

    # ---- Registration ------------------------------------------------------------------

    def register(self):
        """VEXASetup, then VEXARegisterCard: 2 the first user of the card, 1 a further one;
        RegistrationRefused when refused. After kovad was restarted, registering again opens
        the new kovad and goes on."""
        setup()
        result = self._library.VEXARegisterCard(self.number)
        if result == _REGISTER_REFUSED:
            raise RegistrationRefused(f"card {self.number} could not be registered")
        self._registered = True
        return result

    def deregister(self):
        if self._registered:
            self._registered = False
            self._library.VEXADeregisterCard(self.number)

    def __enter__(self):
        self.register()
        return self

    def __exit__(self, *exc):
        self.deregister()
        return False

    # ---- The mailbox ---------------------------------------------------------------------

    def control(self, command, data=b"", *, bsc_flags=0, station=0):
        """Sends one command with its data and returns the firmware's Reply, whatever its return
        code. The library's time-out (the card or the driver did not answer) raises
        CommandError."""
        data = bytes(data)
        if len(data) > commandset.BLOCK_MAX_DATA:
            raise ValueError(f"a block carries at most {commandset.BLOCK_MAX_DATA} data bytes")
        block = self._block
        ctypes.memset(block, 0, commandset.BLOCK_HEADER_SIZE)
        header = bytearray(commandset.BLOCK_HEADER_SIZE)
        header[_BLOCK["command"]] = int(command)
        header[_BLOCK["length"]:_BLOCK["length"] + 2] = len(data).to_bytes(2, "little")
        header[_BLOCK["bsc_flags"]] = int(bsc_flags)
        header[_BLOCK["station"]] = station
        block[:commandset.BLOCK_HEADER_SIZE] = bytes(header)
        block[_BLOCK["data"]:_BLOCK["data"] + len(data)] = data
        result = self._library.VEXAControlSized(block, len(block), self.number)
        # 3 (too long) is also a firmware code and is left to the caller in the Reply.
        if result in (LibraryResult.TIMEOUT, LibraryResult.NO_BLOCK):
            raise CommandError(self.number, int(command), result)
        raw = block.raw
        length = int.from_bytes(raw[_BLOCK["length"]:_BLOCK["length"] + 2], "little")
        data_at = _BLOCK["data"]
        return Reply(command=raw[_BLOCK["command"]],
                     return_code=raw[_BLOCK["return_code"]],
                     data=raw[data_at:data_at + min(length, commandset.BLOCK_MAX_DATA)],
                     bsc_flags=raw[_BLOCK["bsc_flags"]],
                     notify=int.from_bytes(raw[_BLOCK["notify"]:_BLOCK["notify"] + 2], "little"),
                     notify_extended=raw[_BLOCK["notify_extended"]],
                     station=raw[_BLOCK["station"]],
                     truncated=result == LibraryResult.REPLY_TRUNCATED)

    def _ok(self, command, data=b"", **header):
        reply = self.control(command, data, **header)
        if reply.return_code != ReturnCode.OK:
            raise CommandError(self.number, int(command), reply.return_code)
        return reply

    # ---- The link ------------------------------------------------------------------------

    def open_link(self):
        """OPEN_LINK: True when it opened the link, False when the link was open already."""
        return self.control(Command.OPEN_LINK).return_code == ReturnCode.OK

    def close_link(self):
        """CLOSE_LINK: True when it closed the link, False when the link was closed already."""
        return self.control(Command.CLOSE_LINK).return_code == ReturnCode.OK

    def write(self, data, *, transparent=False, end="ETX", station=0, timeout=0.0):
        """BSC_WRITE of one text block. While the transmit buffers are full it asks again for
        up to `timeout` seconds; any other refusal raises CommandError."""
        flags = end_flags(end) | (BscFlag.TRANSPARENT if transparent else BscFlag(0))
        deadline = time.monotonic() + timeout
        while True:
            reply = self.control(Command.BSC_WRITE, data, bsc_flags=flags, station=station)
            if reply.return_code != ReturnCode.TX_BUFFERS_FULL or time.monotonic() >= deadline:
                break
            time.sleep(_POLL_SECONDS)
        if reply.return_code != ReturnCode.OK:
            raise CommandError(self.number, Command.BSC_WRITE, reply.return_code)

    def read(self, *, station=0, timeout=0.0):
        """BSC_READ: the next Text of the station, or None when none came within `timeout`
        seconds."""
        deadline = time.monotonic() + timeout
        while True:
            reply = self.control(Command.BSC_READ, station=station)
            if reply.return_code != ReturnCode.NO_TEXT:
                break
            if time.monotonic() >= deadline:
                return None
            time.sleep(_POLL_SECONDS)
        if reply.return_code != ReturnCode.OK:
            raise CommandError(self.number, Command.BSC_READ, reply.return_code)
        return Text.from_flags(reply.data, reply.bsc_flags, reply.station)

    # ---- Records -------------------------------------------------------------------------

    def stats(self):
        """READ_OPERATIONAL_STATS: the frame and poll counters, by name."""
        return Record.decode(commandset.OPERATIONAL_STATS,
                             self._ok(Command.READ_OPERATIONAL_STATS).data)

    def bsc_error_stats(self):
        """READ_BSC_ERR_STATS: the protocol and multipoint error counters, by name."""
        return Record.decode(commandset.BSC_ERROR_STATS, self._ok(Command.READ_BSC_ERR_STATS).data)

    def comms_error_stats(self):
        """READ_COMMS_ERR_STATS: the line error counters the header names."""
        return Record.decode(commandset.COMMS_ERROR_STATS,
                             self._ok(Command.READ_COMMS_ERR_STATS).data)

    def link_status(self):
        """LINK_STATUS: the link's state code, its queues and flags."""
        return Record.decode(commandset.LINK_STATUS, self._ok(Command.LINK_STATUS).data)

    def stations(self):
        """LIST_STATIONS: one StationEntry record per station."""
        data = self._ok(Command.LIST_STATIONS).data
        size = commandset.STATION_ENTRY.size
        return [Record.decode(commandset.STATION_ENTRY, data[at:at + size])
                for at in range(0, len(data) - size + 1, size)]

    def modem_status(self):
        """READ_MODEM_STATUS: the DCD and CTS bits."""
        return commandset.ModemStatus(self._ok(Command.READ_MODEM_STATUS).data[0])

    def code_version(self):
        """READ_CODE_VERSION: the firmware's version text (up to a zero byte, if any)."""
        return self._ok(Command.READ_CODE_VERSION).data.split(b"\0", 1)[0].decode("latin-1")
