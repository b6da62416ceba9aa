"""The library's exports as ctypes is to call them: one row per export of
zelvik.h, with its result type and its argument types.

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

import ctypes
import sys
from typing import Any, Dict, Tuple

# zelvik_channel*: an address that only the library looks into.
HANDLE = ctypes.c_void_p
# const char*: bytes of the ANSI code page, UTF-8 on Linux.
TEXT = ctypes.c_char_p
# const char16_t*: units of UTF-16. On Windows a wchar_t is one, so
# c_wchar_p passes a str as UTF-16 and reads one back. Elsewhere c_wchar is
# UTF-32 and would hand the library a wrong text (a name "p" for "probe"):
# there the W forms are declared with a plain pointer to 16-bit units, and
# the package calls the A forms instead.
UTF16_TEXT: Any = ctypes.c_wchar_p if sys.platform == "win32" else ctypes.POINTER(ctypes.c_uint16)
INT32 = ctypes.c_int32
UINT32 = ctypes.c_uint32
INT64 = ctypes.c_int64
DOUBLE = ctypes.c_double

Prototype = Tuple[Any, Tuple[Any, ...]]

# name: (result type, argument types), in the order of zelvik.h.
PROTOTYPES: Dict[str, Prototype] = {
    "cacheError": (INT32, (HANDLE,)),
    "cacheVersion": (INT32, ()),
    "cacheInitA": (HANDLE, (TEXT, INT32)),
    "cacheClose": (INT32, (HANDLE,)),
    "cacheCleanup": (INT32, (HANDLE,)),
    "cacheSetA": (INT32, (HANDLE, TEXT, TEXT)),
    "cacheGetA": (TEXT, (HANDLE, TEXT)),
    "cacheGetIntA": (INT32, (HANDLE, TEXT)),
    "cacheGetDoubleA": (DOUBLE, (HANDLE, TEXT)),
    "cacheLastUpdateA": (INT32, (HANDLE, TEXT)),
    "cacheDeleteA": (INT32, (HANDLE, TEXT)),
    "cacheWipeA": (INT32, (HANDLE, TEXT)),
    "cacheExistsA": (INT32, (HANDLE, TEXT)),
    "cacheKeyA": (TEXT, (HANDLE, INT32)),
    "cacheValueA": (TEXT, (HANDLE, INT32)),
    "cacheCount": (INT32, (HANDLE,)),
    "cacheChannelCount": (INT32, ()),
    "cacheChannelByPosA": (TEXT, (INT32,)),
    "cacheChannelRemoveA": (INT32, (TEXT,)),
    "cacheDebugEnable": (INT32, (HANDLE, INT32)),
    "UnixTime": (INT64, ()),
    "cacheCRC32A": (UINT32, (TEXT,)),
    "cacheCRC32W": (UINT32, (UTF16_TEXT,)),
    "cacheHashOnceA": (TEXT, (TEXT,)),
    "cacheHashOnceW": (UTF16_TEXT, (UTF16_TEXT,)),
    "cacheInitW": (HANDLE, (UTF16_TEXT, INT32)),
    "cacheSetW": (INT32, (HANDLE, UTF16_TEXT, UTF16_TEXT)),
    "cacheGetW": (UTF16_TEXT, (HANDLE, UTF16_TEXT)),
    "cacheGetIntW": (INT32, (HANDLE, UTF16_TEXT)),
    "cacheGetDoubleW": (DOUBLE, (HANDLE, UTF16_TEXT)),
    "cacheLastUpdateW": (INT32, (HANDLE, UTF16_TEXT)),
    "cacheDeleteW": (INT32, (HANDLE, UTF16_TEXT)),
    "cacheWipeW": (INT32, (HANDLE, UTF16_TEXT)),
    "cacheExistsW": (INT32, (HANDLE, UTF16_TEXT)),
    "cacheKeyW": (UTF16_TEXT, (HANDLE, INT32)),
    "cacheValueW": (UTF16_TEXT, (HANDLE, INT32)),
    "cacheChannelByPosW": (UTF16_TEXT, (INT32,)),
    "cacheChannelRemoveW": (INT32, (UTF16_TEXT,)),
}
