"""zelvik: key/value channels of text in shared memory, shared by the
processes of one machine.

    import zelvik

    with zelvik.Channel("jobs") as jobs:
        jobs["rate"] = "1,25"
        jobs.get_float("rate")      # 1.25
        jobs.get("owner")           # None
        dict(jobs.items())          # {'rate': '1,25'}

Importing the package loads the library (libzelvik.so.4, or zelvik.dll on
Windows): from ZELVIK_LIBRARY when that is set, else from beside the package
or where `cmake --install` put it, else from the system's search path. When
none loads, the import fails with LibraryNotFoundError (an ImportError) that
names every place it tried.

Failures are raised as ZelvikError, one class per code of the library;
text is str, and the library's copies of it are given back as soon as
they are read.
"""

from ._library import LibraryNotFoundError
from ._library import path as _loaded_path
from ._utilities import channels, crc32, md5, remove, unix_time, version
# Imported `as` itself so that type checkers see it exported.
from ._version import __version__ as __version__
from .channel import Channel
from .errors import (BadArgumentError, ChannelDamagedError, ChannelFullError, ConflictError, EnumerationFailedError,
                     NoFreeSlotError, NotANumberError, NotFoundError, OutOfMemoryError, OutOfRangeError,
                     SystemRefusedError, UnknownCodeError, ZelvikError)

__all__ = [
    "BadArgumentError", "Channel", "ChannelDamagedError", "ChannelFullError", "ConflictError", "EnumerationFailedError",
    "LibraryNotFoundError", "NoFreeSlotError", "NotANumberError", "NotFoundError", "OutOfMemoryError",
    "OutOfRangeError", "SystemRefusedError", "UnknownCodeError", "ZelvikError", "channels", "crc32", "library_path", "md5", "remove",
    "unix_time", "version",
]


def library_path() -> str:
    """The path the library was loaded from (the file name alone when the
    system's search path found it)."""
    return _loaded_path
