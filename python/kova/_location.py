"""Where the package finds the library and its headers when it runs from its source folder.
The installed package replaces this module with one that names the install prefix's folders
(see python/CMakeLists.txt); from the source folder, set KOVA_VEXA_LIBRARY and
KOVA_VEXA_INCLUDE_DIR instead."""


def include_dir():
    raise ImportError("kova: set KOVA_VEXA_INCLUDE_DIR to the folder of vexa32mc.h")


def library():
    raise OSError("kova: set KOVA_VEXA_LIBRARY to the path of libvexa32mc.so")
