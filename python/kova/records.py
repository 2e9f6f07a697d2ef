"""The firmware's records as Python values: named counters and fields with the monitor's
labels, a text read from a link, and a command's reply."""

from collections.abc import Mapping
from dataclasses import dataclass

from . import commandset


class Record(Mapping):
    """A decoded record: its fields by name, in the record's order. Fields are also attributes
    (``stats.sent_enq``); ``label(name)`` is the monitor's label; ``after - before`` gives the
    change of every field."""

    def __init__(self, layout, values):
        self._layout = layout
        self._values = dict(values)

    @classmethod
    def decode(cls, layout, data):
        return cls(layout, layout.decode(bytes(data)))

    @property
    def name(self):
        return self._layout.name

    def label(self, name):
        return self._layout.labels()[name]

    def __getitem__(self, name):
        return self._values[name]

    def __iter__(self):
        return iter(self._values)

    def __len__(self):
        return len(self._values)

    def __getattr__(self, name):
        try:
            return self.__dict__["_values"][name]
        except KeyError:
            raise AttributeError(name) from None

    def __sub__(self, other):
        if not isinstance(other, Record) or other._layout is not self._layout:
            return NotImplemented
        return {name: self[name] - other[name] for name in self}

    def __repr__(self):
        fields = ", ".join(f"{name}={value}" for name, value in self._values.items())
        return f"{self.name}({fields})"


@dataclass(frozen=True)
class Text:
    """A text block read with BSC_READ."""

    data: bytes
    transparent: bool
    end: str  # "ETX", "ETB" or "ITB"
    station: int = 0

    @classmethod
    def from_flags(cls, data, flags, station=0):
        flags = commandset.BscFlag(flags)
        end = ("ETB" if commandset.BscFlag.ETB in flags
               else "ITB" if commandset.BscFlag.ITB in flags else "ETX")
        return cls(bytes(data), commandset.BscFlag.TRANSPARENT in flags, end, station)


def end_flags(end):
    """The bsc_flags bits of a block end: "ETX" (none), "ETB" or "ITB"."""
    if end == "ETX":
        return commandset.BscFlag(0)
    try:
        return commandset.BscFlag[end]
    except KeyError:
        raise ValueError(f"a text block ends with ETX, ETB or ITB, not {end!r}") from None


@dataclass(frozen=True)
class Reply:
    """A command block as the firmware gave it back."""

    command: int
    return_code: int
    data: bytes
    bsc_flags: int
    notify: int
    notify_extended: int
    station: int
    truncated: bool = False  # the reply was longer than the block (never with a whole block)
