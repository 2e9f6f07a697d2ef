"""The shared library libvexa32mc, loaded with ctypes, with the argument and result types of
the calls of vexa32mc.h."""

import ctypes
import os
import threading

from . import _location

_c = ctypes
# name: (result type, argument types)
_CALLS = {
    "VEXASetup": (_c.c_int, ()),
    "VEXACleanup": (_c.c_int, ()),
    "VEXARegisterCard": (_c.c_int, (_c.c_int,)),
    "VEXADeregisterCard": (_c.c_int, (_c.c_int,)),
    "VEXAPrepareForLoading": (_c.c_int, (_c.c_int,)),
    "VEXALoadComplete": (_c.c_int, (_c.c_int,)),
    "VEXAReadByte": (_c.c_int, (_c.c_int, _c.c_uint32)),
    "VEXAWriteByte": (_c.c_int, (_c.c_int, _c.c_uint32, _c.c_int)),
    "VEXAReadPortByte": (_c.c_int, (_c.c_int, _c.c_uint32)),
    "VEXAWritePortByte": (_c.c_int, (_c.c_int, _c.c_uint32, _c.c_int)),
    "VEXAZeroWindow": (_c.c_int, (_c.c_int,)),
    "VEXAGetCards": (_c.c_uint32, ()),
    "VEXAStartT440": (_c.c_int, (_c.c_int,)),
    "VEXAStopT440": (_c.c_int, (_c.c_int,)),
    "VEXAAlive": (_c.c_int, ()),
    "VEXAVersion": (_c.c_uint32, ()),
    "VEXAControl": (_c.c_uint8, (_c.c_void_p, _c.c_int)),
    "VEXAControlSized": (_c.c_uint8, (_c.c_void_p, _c.c_size_t, _c.c_int)),
    "VEXARegisterDebug": (_c.c_uint8, (_c.c_uint32, _c.c_void_p, _c.c_uint32)),
    "VEXAIsDebugRegistered": (_c.c_int, ()),
    "VEXATerminateDebug": (_c.c_uint8, (_c.c_uint32,)),
    "MainWndProc": (_c.c_ssize_t, (_c.c_size_t, _c.c_size_t, _c.c_size_t, _c.c_ssize_t)),
}
# VEXAInstallWindowHook takes a structure of callbacks into a window system; a program that
# draws the trace window has its own toolkit binding and declares it there.

_lock = threading.Lock()
_loaded = None


def path():
    """The library the package loads: $KOVA_VEXA_LIBRARY, else the one installed beside it."""
    return os.environ.get("KOVA_VEXA_LIBRARY") or _location.library()


def load():
    """The loaded library (loaded on first use), its calls typed."""
    global _loaded
    with _lock:
        if _loaded is None:
            library = ctypes.CDLL(path())
            for name, (restype, argtypes) in _CALLS.items():
                function = getattr(library, name)
                function.restype = restype
                function.argtypes = argtypes
            _loaded = library
        return _loaded
