#!/usr/bin/env python3
"""A zelvik host in Python, through ctypes.

    quickstart.py LIBRARY [CHANNEL]

LIBRARY is the path of libzelvik.so (or zelvik.dll, whose exports are
stdcall: ctypes.WinDLL). Keys and values are bytes. It checks what it reads
and exits 1 when something is not as the library promises.
"""
import ctypes
import os
import sys

CACHE_OK, CACHE_ALREADY_OPEN, CACHE_NOT_FOUND = 0, -3, -5


def load(path):
    loader = ctypes.WinDLL if os.name == "nt" else ctypes.CDLL
    lib = loader(path)
    handle, text, i32 = ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32
    signatures = {
        "cacheVersion": (i32, []),
        "cacheError": (i32, [handle]),
        "cacheInitA": (handle, [text, i32]),
        "cacheClose": (i32, [handle]),
        "cacheSetA": (i32, [handle, text, text]),
        "cacheGetA": (text, [handle, text]),
        "cacheGetDoubleA": (ctypes.c_double, [handle, text]),
        "cacheLastUpdateA": (ctypes.c_uint32, [handle, text]),
        "cacheCount": (i32, [handle]),
        "cacheKeyA": (text, [handle, i32]),
        "cacheValueA": (text, [handle, i32]),
        "cacheCleanup": (i32, [handle]),
        "cacheCRC32A": (ctypes.c_uint32, [text]),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(lib, name)
        function.restype, function.argtypes = result, arguments
    return lib


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    lib = load(sys.argv[1])
    name = (sys.argv[2] if len(sys.argv) > 2 else "quickstart-py").encode()
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    print("zelvik library version", lib.cacheVersion())
    channel = lib.cacheInitA(name, 2)
    status = lib.cacheError(None)
    if not channel:
        sys.exit(f"cannot open channel {name!r} (code {status})")
    print(f"opened channel {name.decode()} ({'open already' if status == CACHE_ALREADY_OPEN else 'new'})")

    check(lib.cacheSetA(channel, b"temperature", b"21,5") == CACHE_OK, "storing temperature")
    check(lib.cacheSetA(channel, b"city", "Zürich".encode()) == CACHE_OK, "storing city")
    # ctypes copies each returned text into a bytes object at once, so the
    # library's copies can be given back right away.
    city = lib.cacheGetA(channel, b"city")
    temperature = lib.cacheGetDoubleA(channel, b"temperature")
    print(f"city = {city.decode()}, temperature = {temperature}, stored {lib.cacheLastUpdateA(channel, b'city')} ms ago")
    check(city == "Zürich".encode(), "reading city")
    check(temperature == 21.5, "temperature as a double")
    check(lib.cacheGetA(channel, b"missing") == b"", "a missing key reads empty")
    check(lib.cacheError(channel) == CACHE_NOT_FOUND, "a missing key reports CACHE_NOT_FOUND")
    pairs = [(lib.cacheKeyA(channel, i), lib.cacheValueA(channel, i)) for i in range(lib.cacheCount(channel))]
    print("pairs:", pairs)
    check(pairs == [(b"temperature", b"21,5"), (b"city", "Zürich".encode())], "the pairs in order")
    lib.cacheCleanup(channel)
    check(lib.cacheCRC32A(b"123456789") == 0xCBF43926, "the CRC-32 check value")
    check(lib.cacheClose(channel) == CACHE_OK, "closing")

    for what in failures:
        print("quickstart.py: unexpected:", what, file=sys.stderr)
    print("done" if not failures else f"{len(failures)} checks failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
