"""kova - the KOVA API library (libvexa32mc) for Python.

    import kova
    with kova.Card(0) as card:
        card.open_link()
        card.write(b"...", transparent=True)
        text = card.read(timeout=10)
        print(card.stats().sent_enq)

The command set (kova.Command, kova.BscFlag, kova.ReturnCode, the records' layouts and labels)
is read from the installed vexa32mc_bsc.h when the package is imported; the calls go to the
installed libvexa32mc through ctypes. See README.md.
"""

from . import _library
from .card import (Card, CommandError, DriverUnavailable, KovaError, RegistrationRefused,
                   cleanup, setup, version)
from .commandset import (BscFlag, Command, HeaderError, LibraryResult, ModemControl, ModemStatus,
                         ReturnCode, StationFlag, command_name, return_code_text)
from .records import Record, Reply, Text

#: The loaded libvexa32mc (ctypes.CDLL) with every call of vexa32mc.h typed, for the calls the
#: classes do not wrap: ``kova.library().VEXAGetCards()``.
library = _library.load

__all__ = [
    "BscFlag", "Card", "Command", "CommandError", "DriverUnavailable", "HeaderError",
    "KovaError", "LibraryResult", "ModemControl", "ModemStatus", "Record", "RegistrationRefused",
    "Reply", "ReturnCode", "StationFlag", "Text", "cleanup", "command_name", "library", "return_code_text",
    "setup", "version",
]
