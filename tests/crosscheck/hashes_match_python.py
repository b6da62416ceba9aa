#!/usr/bin/env python3
"""CRC-32 and MD5 of the built library against Python's zlib and hashlib.

Loads libzelvik.so with ctypes, as a host would, and hashes random byte
strings (every length across the MD5 block boundaries, and some long ones)
through the A exports, and random Unicode text, astral characters included,
through the W exports, whose bytes on Linux are the text's UTF-8.

Usage: hashes_match_python.py path/to/libzelvik.so
"""
import ctypes
import hashlib
import random
import sys
import zlib


def load(path):
    lib = ctypes.CDLL(path)
    lib.cacheCRC32A.argtypes = [ctypes.c_char_p]
    lib.cacheCRC32A.restype = ctypes.c_uint32
    lib.cacheHashOnceA.argtypes = [ctypes.c_char_p]
    lib.cacheHashOnceA.restype = ctypes.c_char_p
    lib.cacheCRC32W.argtypes = [ctypes.c_void_p]
    lib.cacheCRC32W.restype = ctypes.c_uint32
    lib.cacheHashOnceW.argtypes = [ctypes.c_void_p]
    lib.cacheHashOnceW.restype = ctypes.c_void_p
    return lib


def utf16(text):
    """A NUL-terminated UTF-16 buffer of `text`, kept alive by the caller."""
    return ctypes.create_string_buffer(text.encode("utf-16-le") + b"\0\0")


def wide_digest(lib, text):
    buffer = utf16(text)
    address = lib.cacheHashOnceW(ctypes.addressof(buffer))
    return ctypes.string_at(address, 64).decode("utf-16-le")


def random_bytes(rng, length):
    # The exports take NUL-terminated text, so 0 never occurs inside.
    return bytes(rng.randint(1, 255) for _ in range(length))


def random_text(rng, length):
    def code_point():
        while True:
            value = rng.choice([rng.randint(1, 0x7F), rng.randint(0x80, 0xFFFF), rng.randint(0x10000, 0x10FFFF)])
            if not 0xD800 <= value <= 0xDFFF:
                return chr(value)

    return "".join(code_point() for _ in range(length))


def main():
    lib = load(sys.argv[1])
    rng = random.Random(4035)
    failures = []
    checks = 0

    lengths = list(range(0, 200)) + [rng.randint(200, 5000) for _ in range(20)]
    for length in lengths:
        data = random_bytes(rng, length)
        checks += 2
        if lib.cacheCRC32A(data) != zlib.crc32(data):
            failures.append(f"cacheCRC32A of {data!r}")
        if lib.cacheHashOnceA(data).decode("ascii") != hashlib.md5(data).hexdigest().upper():
            failures.append(f"cacheHashOnceA of {data!r}")

    for length in list(range(0, 80)) + [rng.randint(80, 2000) for _ in range(10)]:
        text = random_text(rng, length)
        encoded = text.encode("utf-8")
        buffer = utf16(text)
        checks += 2
        if lib.cacheCRC32W(ctypes.addressof(buffer)) != zlib.crc32(encoded):
            failures.append(f"cacheCRC32W of {text!r}")
        if wide_digest(lib, text) != hashlib.md5(encoded).hexdigest().upper():
            failures.append(f"cacheHashOnceW of {text!r}")

    for failure in failures[:20]:
        print("mismatch:", failure)
    print(f"{checks - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
