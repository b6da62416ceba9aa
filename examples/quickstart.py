#!/usr/bin/env python3
"""A zelvik host in Python, through the zelvik package.

    quickstart.py [CHANNEL]

With the package installed (pip install ./python) and the library where it
finds it (cmake --install), or straight from the source tree after the
build:

    PYTHONPATH=python ZELVIK_LIBRARY=build/native/libzelvik.so.4 python3 examples/quickstart.py

It checks what it reads and exits 1 when something is not as the library
promises.
"""
import sys

import zelvik


def main():
    name = sys.argv[1] if len(sys.argv) > 1 else "quickstart-py"
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    print("zelvik library version", zelvik.version(), "from", zelvik.library_path())
    with zelvik.Channel(name) as channel:
        print(f"opened channel {name} ({'new' if channel.created else 'open already'})")
        channel["temperature"] = "21,5"
        channel["city"] = "Zürich"
        temperature = channel.get_float("temperature")
        print(f"city = {channel['city']}, temperature = {temperature}, stored {channel.age_ms('city')} ms ago")
        check(channel["city"] == "Zürich", "reading city")
        check(temperature == 21.5, "temperature as a number, the comma as the point")
        check(channel.get("missing") is None, "a missing key reads as the default")
        try:
            channel["missing"]
            check(False, "a missing key raises KeyError")
        except KeyError as error:
            check(error.code == zelvik.NotFoundError.code, "a missing key reports CACHE_NOT_FOUND")
        try:
            channel.get_int_strict("city")
            check(False, "a text is not an integer")
        except zelvik.NotANumberError as error:
            print("strictly:", error)
        pairs = list(channel.items())
        print("pairs:", pairs)
        check(pairs == [("temperature", "21,5"), ("city", "Zürich")], "the pairs in order")
        check(name in zelvik.channels(), "the channel is registered while it is open")
    check(zelvik.crc32("123456789") == 0xCBF43926, "the CRC-32 check value")

    for what in failures:
        print("quickstart.py: unexpected:", what, file=sys.stderr)
    print("done" if not failures else f"{len(failures)} checks failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
