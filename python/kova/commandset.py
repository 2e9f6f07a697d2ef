"""The BSC V2 command set as Python types, built from the installed vexa32mc_bsc.h.

Nothing here is a copy of the header's tables: every code, position, bit, offset and label is
read from the header when the package is imported (see _header), and the types below are made
from what was read. A header that lacks a value the package needs makes the import fail with
HeaderError.
"""

import enum
import os
import re

from . import _header, _location

HeaderError = _header.HeaderError


def _header_dir():
    return os.environ.get("KOVA_VEXA_INCLUDE_DIR") or _location.include_dir()


_macros = {}
for _name in ("vexa32mc_bsc.h", "vexa32mc.h"):
    _macros.update(_header.read(os.path.join(_header_dir(), _name)))


def value(name):
    """The value of one of the headers' macros (int, str or tuple of str)."""
    try:
        return _macros["VEXA_" + name].value
    except KeyError:
        raise HeaderError(f"the library's header does not define VEXA_{name}") from None


def _group(prefix, exclude=(), kind=int):
    """The macros named VEXA_<prefix><suffix> of a kind, as {suffix: value}, in the header's
    order."""
    full = "VEXA_" + prefix
    return {
        name[len(full):]: macro.value
        for name, macro in _macros.items()
        if name.startswith(full) and isinstance(macro.value, kind)
        and name[len(full):] not in exclude
    }


def _comment(name):
    return _macros["VEXA_" + name].comment


# ---- Codes and bits ----------------------------------------------------------------------

Command = enum.IntEnum("Command", _group("CMD_", exclude=("LAST_NAMED", "NAME_COUNT")))
Command.__doc__ = "The command codes of the BSC V2 firmware."

BscFlag = enum.IntFlag("BscFlag", _group("BSC_FLAG_"))
BscFlag.__doc__ = "bsc_flags bits: in for BSC_WRITE, out for BSC_READ. Neither ETB nor ITB: ETX."

ReturnCode = enum.IntEnum("ReturnCode", _group("BSC_RC_"))
ReturnCode.__doc__ = ("The firmware's return codes. A code's meaning depends on the command: "
                      "2 is TX_BUFFERS_FULL for BSC_WRITE and STATION_EXISTS for ADD_STATION.")

LibraryResult = enum.IntEnum("LibraryResult", _group("RC_"))
LibraryResult.__doc__ = "Results the library itself gives (written into return_code or not)."

ModemStatus = enum.IntFlag("ModemStatus", _group("MODEM_STATUS_"))
ModemControl = enum.IntFlag("ModemControl", _group("MODEM_CONTROL_"))

BLOCK_HEADER_SIZE = value("BLOCK_HEADER_SIZE")
BLOCK_MAX_DATA = value("BLOCK_MAX_DATA")
BLOCK_MAX_SIZE = value("BLOCK_MAX_SIZE")
#: Byte positions of the command block's header fields, by lower-case name.
BLOCK = {name.lower(): position for name, position in
         _group("BLOCK_", exclude=("HEADER_SIZE", "MAX_DATA", "MAX_SIZE")).items()}
MAX_CARDS = value("MAX_CARDS")


def command_name(code):
    """The command trace's name of a code, or the header's unknown-command text."""
    names = value("CMD_NAMES")
    return names[code] if 0 <= code < len(names) else value("TEXT_UNKNOWN_COMMAND")


def _commands_of(code_name):
    """The commands a return code's comment names ("BSC_READ, BSC_WRITE: ..."); empty when it
    names none (the code then means the same for every command)."""
    head = _comment("BSC_RC_" + code_name).split(":", 1)[0]
    return {c.strip() for c in head.split(",") if c.strip() in Command.__members__}


def _text_of(code_name):
    return _macros.get("VEXA_TEXT_" + code_name, _header.Macro(None, "")).value


def return_code_text(command, code):
    """The tester's text for a return code of a command, or None when the header has none."""
    if code == 0:
        return value("TEXT_ACTION_SUCCESS")
    if code == LibraryResult.TIMEOUT:
        return value("TEXT_TIMEOUT")
    try:
        command = Command(command).name
    except ValueError:
        command = None
    for name, number in _group("BSC_RC_").items():
        if number == code and (not _commands_of(name) or command in _commands_of(name)):
            return _text_of(name)
    return None


# ---- Records -------------------------------------------------------------------------------


def _identifier(label):
    """A label as a Python name: "Receiver discards, too long:" -> receiver_discards_too_long."""
    return re.sub(r"[^0-9a-z]+", "_", label.lower()).strip("_")


class RecordLayout:
    """One record of a reply's data area: its fields in order, each with a name, a byte offset,
    a width of 1 or 2 bytes (little-endian) and the monitor's label."""

    def __init__(self, name, fields):
        self.name = name
        self.fields = tuple(fields)  # (name, offset, width, label)
        names = [f[0] for f in self.fields]
        if len(set(names)) != len(names):
            raise HeaderError(f"{name}: two fields of the same name")
        self.size = max((f[1] + f[2] for f in self.fields), default=0)

    def decode(self, data):
        if len(data) < self.size:
            raise ValueError(f"{self.name} needs {self.size} bytes, the reply has {len(data)}")
        return {name: int.from_bytes(data[offset:offset + width], "little")
                for name, offset, width, _ in self.fields}

    def labels(self):
        return {name: label for name, _, _, label in self.fields}


def _by_index(groups, count, what):
    """Fills counter indexes 0..count-1 from (first index, {name: index within group}, labels)
    groups; every index must be named exactly once."""
    names = [None] * count
    labels = [None] * count
    for first, members, group_labels in groups:
        for member, index in members.items():
            at = first + index
            if not 0 <= at < count or names[at] is not None:
                raise HeaderError(f"{what}: counter {at} is named twice or lies past the record")
            names[at] = member
            labels[at] = group_labels[index]
    if None in names:
        raise HeaderError(f"{what}: counter {names.index(None)} has no name")
    return names, labels


def _operational_layout():
    frames = {n.lower(): i for n, i in _group("FRAME_", exclude=("TYPES",)).items()}
    cam = {n.lower(): i for n, i in _group("CAM_FRAME_", exclude=("TYPES",)).items()}
    frame_labels = value("FRAME_TYPE_LABELS")
    cam_labels = value("CAM_FRAME_TYPE_LABELS")
    single = {n.lower(): i for n, i in _group("OPSTATS_", exclude=("COUNTERS", "SIZE")).items()
              if not n.startswith("FIRST_")}
    general = value("OPSTATS_GENERAL_LABELS")
    multipoint = value("OPSTATS_MULTIPOINT_LABELS")
    first_multipoint = value("OPSTATS_TOTAL_POLLS")
    single_labels = {i: (general[i] if i < len(general) else multipoint[i - first_multipoint])
                     for i in single.values()}
    groups = [
        (0, single, single_labels),
        (value("OPSTATS_FIRST_SENT"), {"sent_" + n: i for n, i in frames.items()}, frame_labels),
        (value("OPSTATS_FIRST_CAM_SENT"), {"cam_sent_" + n: i for n, i in cam.items()},
         cam_labels),
        (value("OPSTATS_FIRST_RECEIVED"), {"received_" + n: i for n, i in frames.items()},
         frame_labels),
        (value("OPSTATS_FIRST_CAM_RECEIVED"), {"cam_received_" + n: i for n, i in cam.items()},
         cam_labels),
    ]
    names, labels = _by_index(groups, value("OPSTATS_COUNTERS"), "OperationalStats")
    return RecordLayout("OperationalStats",
                        [(n, 2 * i, 2, l) for i, (n, l) in enumerate(zip(names, labels))])


def _bsc_error_layout():
    labels = value("BSC_ERR_LABELS")
    if len(labels) != value("BSC_ERR_COUNTERS"):
        raise HeaderError("BscErrorStats: the labels do not match the counters")
    return RecordLayout("BscErrorStats",
                        [(_identifier(l), 2 * i, 2, l) for i, l in enumerate(labels)])


def _comms_error_layout():
    members = {n.lower(): i for n, i in _group("COMMS_ERR_", exclude=("COUNTERS",)).items()}
    names, labels = _by_index([(0, members, value("COMMS_ERR_LABELS"))],
                              value("COMMS_ERR_COUNTERS"), "CommsErrorStats")
    return RecordLayout("CommsErrorStats",
                        [(n, i, 1, l) for i, (n, l) in enumerate(zip(names, labels))])


def _link_status_layout():
    fields = {n.lower(): i for n, i in _group("LINK_", exclude=("STATUS_SIZE",)).items()}
    names, labels = _by_index([(0, fields, value("LINK_STATUS_LABELS"))],
                              value("LINK_STATUS_SIZE"), "LinkStatus")
    return RecordLayout("LinkStatus",
                        [(n, i, 1, l) for i, (n, l) in enumerate(zip(names, labels))])


def _station_entry_layout():
    fields = _group("STATION_", exclude=("ENTRY_SIZE",))
    fields = {n.lower(): i for n, i in fields.items() if not n.startswith("FLAG_")}
    names, labels = _by_index([(0, fields, sorted(fields, key=fields.get))],
                              value("STATION_ENTRY_SIZE"), "StationEntry")
    return RecordLayout("StationEntry", [(n, i, 1, n) for i, n in enumerate(names)])


OPERATIONAL_STATS = _operational_layout()
BSC_ERROR_STATS = _bsc_error_layout()
COMMS_ERROR_STATS = _comms_error_layout()
LINK_STATUS = _link_status_layout()
STATION_ENTRY = _station_entry_layout()
StationFlag = enum.IntFlag("StationFlag", _group("STATION_FLAG_"))
