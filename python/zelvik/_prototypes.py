"""The library's exports as the package calls them: the protocol Exports,
one method per export of zelvik.h, whose annotations name the C type of each
argument and of the result.

Each of those names stands for two things. To mypy it is the Python type
that ctypes takes or gives for the C type (Handle is Optional[int], Text is
bytes), so that every call the package makes through the loaded library is
checked. At run time, where this module's annotations stay the text they
were written as, it names the ctypes type in CTYPES that the loader declares
the function with. PROTOTYPES, the table the loader declares the functions
from, is read off Exports, so that each export is declared here once.

The package declares every function it calls from this table and nowhere
else, because ctypes guesses wrong when it is not told: without a result
type a handle comes back as a C int, cut to 32 bits, and the next call with
it crashes the interpreter. The tests hold the table against the export table
the library is built from (every name resolves; on 32-bit Windows each
argument list takes the bytes its stdcall decoration states) and against the
declarations in zelvik.h.

This module imports nothing from the package, so that the tests can read the
table without loading a library.
"""

from __future__ import annotations

import ctypes
import inspect
import sys
from typing import TYPE_CHECKING, Any, Callable, Dict, Optional, Protocol, Tuple

# zelvik_channel*: an address that only the library looks into; None is the
# null handle.
Handle = Optional[int]
HANDLE = ctypes.c_void_p
# const char*: bytes of the ANSI code page, UTF-8 on Linux. A text result is
# never null (a failure gives the empty text).
Text = bytes
TEXT = ctypes.c_char_p
# A text argument that may be null (None), as a compare-and-set's expected
# value, where null asks for an absent key.
OptionalText = Optional[bytes]
# const char16_t*: units of UTF-16. On Windows a wchar_t is one, so
# c_wchar_p passes a str as UTF-16 and reads one back. Elsewhere c_wchar is
# UTF-32 and would hand the library a wrong text (a name "p" for "probe"):
# there the W forms are declared with a plain pointer to 16-bit units, and
# the package calls the A forms instead.
if sys.platform == "win32":
    Utf16Text = str
    UTF16_TEXT = ctypes.c_wchar_p
else:
    if TYPE_CHECKING:
        # Only the type checker reads this name (at run time the annotations
        # stay text), and only it can give a pointer type its target type.
        Utf16Text = ctypes._Pointer[ctypes.c_uint16]
    UTF16_TEXT = ctypes.POINTER(ctypes.c_uint16)
# The same for the W forms: on Windows a str or None.
if sys.platform == "win32":
    OptionalUtf16Text = Optional[str]
elif TYPE_CHECKING:
    OptionalUtf16Text = Optional[ctypes._Pointer[ctypes.c_uint16]]
Int32 = int
INT32 = ctypes.c_int32
UInt32 = int
UINT32 = ctypes.c_uint32
Int64 = int
INT64 = ctypes.c_int64
# int64_t*: where an export writes a number, passed as ctypes.byref of a
# c_int64, or None for a null pointer.
if TYPE_CHECKING:
    Int64Out = Optional[ctypes._CArgObject]
INT64_OUT = ctypes.POINTER(ctypes.c_int64)
Double = float
DOUBLE = ctypes.c_double

# The ctypes type of each name that the annotations of Exports give.
CTYPES: Dict[str, Any] = {
    "Handle": HANDLE, "Text": TEXT, "OptionalText": TEXT, "Utf16Text": UTF16_TEXT, "OptionalUtf16Text": UTF16_TEXT,
    "Int32": INT32, "UInt32": UINT32, "Int64": INT64, "Int64Out": INT64_OUT, "Double": DOUBLE,
}


class Exports(Protocol):
    """The loaded library, its functions declared from PROTOTYPES; in the
    order of zelvik.h. Arguments are positional, as ctypes passes them."""

    def cacheError(self, channel: Handle, /) -> Int32: ...
    def cacheVersion(self) -> Int32: ...
    def cacheInitA(self, name: Text, megabytes: Int32, /) -> Handle: ...
    def cacheClose(self, channel: Handle, /) -> Int32: ...
    def cacheCleanup(self, channel: Handle, /) -> Int32: ...
    def cacheSetA(self, channel: Handle, key: Text, value: Text, /) -> Int32: ...
    def cacheGetA(self, channel: Handle, key: Text, /) -> Text: ...
    def cacheGetIntA(self, channel: Handle, key: Text, /) -> Int32: ...
    def cacheGetDoubleA(self, channel: Handle, key: Text, /) -> Double: ...
    def cacheLastUpdateA(self, channel: Handle, key: Text, /) -> Int32: ...
    def cacheDeleteA(self, channel: Handle, key: Text, /) -> Int32: ...
    def cacheWipeA(self, channel: Handle, prefix: Text, /) -> Int32: ...
    def cacheExistsA(self, channel: Handle, key: Text, /) -> Int32: ...
    def cacheIncrementA(self, channel: Handle, key: Text, delta: Int64, result: Int64Out, /) -> Int32: ...
    def cacheCompareSetA(self, channel: Handle, key: Text, expected: OptionalText, value: Text, /) -> Int32: ...
    def cacheKeyA(self, channel: Handle, position: Int32, /) -> Text: ...
    def cacheValueA(self, channel: Handle, position: Int32, /) -> Text: ...
    def cacheCount(self, channel: Handle, /) -> Int32: ...
    def cacheChannelCount(self) -> Int32: ...
    def cacheChannelByPosA(self, position: Int32, /) -> Text: ...
    def cacheChannelRemoveA(self, name: Text, /) -> Int32: ...
    def cacheDebugEnable(self, channel: Handle, value: Int32, /) -> Int32: ...
    def UnixTime(self) -> Int64: ...
    def cacheCRC32A(self, text: Text, /) -> UInt32: ...
    def cacheCRC32W(self, text: Utf16Text, /) -> UInt32: ...
    def cacheHashOnceA(self, text: Text, /) -> Text: ...
    def cacheHashOnceW(self, text: Utf16Text, /) -> Utf16Text: ...
    def cacheInitW(self, name: Utf16Text, megabytes: Int32, /) -> Handle: ...
    def cacheSetW(self, channel: Handle, key: Utf16Text, value: Utf16Text, /) -> Int32: ...
    def cacheGetW(self, channel: Handle, key: Utf16Text, /) -> Utf16Text: ...
    def cacheGetIntW(self, channel: Handle, key: Utf16Text, /) -> Int32: ...
    def cacheGetDoubleW(self, channel: Handle, key: Utf16Text, /) -> Double: ...
    def cacheLastUpdateW(self, channel: Handle, key: Utf16Text, /) -> Int32: ...
    def cacheDeleteW(self, channel: Handle, key: Utf16Text, /) -> Int32: ...
    def cacheWipeW(self, channel: Handle, prefix: Utf16Text, /) -> Int32: ...
    def cacheExistsW(self, channel: Handle, key: Utf16Text, /) -> Int32: ...
    def cacheIncrementW(self, channel: Handle, key: Utf16Text, delta: Int64, result: Int64Out, /) -> Int32: ...
    def cacheCompareSetW(self, channel: Handle, key: Utf16Text, expected: OptionalUtf16Text, value: Utf16Text,
                         /) -> Int32: ...
    def cacheKeyW(self, channel: Handle, position: Int32, /) -> Utf16Text: ...
    def cacheValueW(self, channel: Handle, position: Int32, /) -> Utf16Text: ...
    def cacheChannelByPosW(self, position: Int32, /) -> Utf16Text: ...
    def cacheChannelRemoveW(self, name: Utf16Text, /) -> Int32: ...


Prototype = Tuple[Any, Tuple[Any, ...]]


def _prototype(method: Callable[..., Any]) -> Prototype:
    """The ctypes result type and argument types of a method of Exports,
    from the names that its annotations give."""
    signature = inspect.signature(method)
    # The first parameter is the library itself, no argument of the export.
    arguments = list(signature.parameters.values())[1:]
    return CTYPES[signature.return_annotation], tuple(CTYPES[argument.annotation] for argument in arguments)


# name: (result type, argument types), in the order of zelvik.h.
PROTOTYPES: Dict[str, Prototype] = {
    name: _prototype(method) for name, method in vars(Exports).items()
    if inspect.isfunction(method) and not name.startswith("_")
}
