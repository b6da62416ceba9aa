"""The library's export names and the export definition file that lists the
ones built so far. Shared by the checks of the built images."""

import re
import sys
from dataclasses import dataclass

# The first exports of the library with the bytes of arguments each takes,
# which its stdcall decoration states; their ordinals are their ranks by name.
FIRST_EXPORTS = {
    "UnixTime": 0,
    "cacheCRC32A": 4, "cacheCRC32W": 4,
    "cacheChannelByPosA": 4, "cacheChannelByPosW": 4,
    "cacheChannelCount": 0,
    "cacheChannelRemoveA": 4, "cacheChannelRemoveW": 4,
    "cacheCleanup": 4,
    "cacheClose": 4,
    "cacheCount": 4,
    "cacheDebugEnable": 8,
    "cacheDeleteA": 8, "cacheDeleteW": 8,
    "cacheError": 4,
    "cacheExistsA": 8, "cacheExistsW": 8,
    "cacheGetA": 8, "cacheGetW": 8,
    "cacheGetDoubleA": 8, "cacheGetDoubleW": 8,
    "cacheGetIntA": 8, "cacheGetIntW": 8,
    "cacheHashOnceA": 4, "cacheHashOnceW": 4,
    "cacheInitA": 8, "cacheInitW": 8,
    "cacheKeyA": 8, "cacheKeyW": 8,
    "cacheLastUpdateA": 8, "cacheLastUpdateW": 8,
    "cacheSetA": 12, "cacheSetW": 12,
    "cacheValueA": 8, "cacheValueW": 8,
    "cacheVersion": 0,
    "cacheWipeA": 8, "cacheWipeW": 8,
}
assert len(FIRST_EXPORTS) == 38

# The exports added since, in the order they were added, each with its
# argument bytes: they take the ordinals from 39 on, in this order, since a
# host may link by ordinal and an ordinal once given never changes.
ADDED_EXPORTS = [
    ("cacheIncrementA", 20), ("cacheIncrementW", 20),
    ("cacheCompareSetA", 16), ("cacheCompareSetW", 16),
]

ARGUMENT_BYTES = {**FIRST_EXPORTS, **dict(ADDED_EXPORTS)}


def expected_ordinal(name):
    """An export's ordinal: for the first 38 its rank, from 1, among their
    names in ascending byte order (capitals first); for the others, 39 and
    on in the order they were added."""
    if name in FIRST_EXPORTS:
        return sorted(FIRST_EXPORTS, key=lambda n: n.encode("ascii")).index(name) + 1
    return len(FIRST_EXPORTS) + 1 + [added for added, _ in ADDED_EXPORTS].index(name)


@dataclass
class DefEntry:
    name: str            # undecorated, as exported
    argument_bytes: int  # from the stdcall decoration name@N
    ordinal: int


_ENTRY = re.compile(r"^(\w+)@(\d+)\s+@(\d+)$")


def read_def(path):
    """The entries of the EXPORTS section. A line of any other shape is an
    error rather than something to skip, so nothing in the file goes
    unchecked."""
    entries = []
    in_exports = False
    with open(path, encoding="ascii") as lines:
        for number, line in enumerate(lines, 1):
            line = line.split(";", 1)[0].strip()
            if not line or line.startswith("LIBRARY"):
                continue
            if line == "EXPORTS":
                in_exports = True
                continue
            match = _ENTRY.match(line) if in_exports else None
            if match is None:
                raise ValueError(f"{path}:{number}: not an export entry: {line!r}")
            entries.append(DefEntry(match[1], int(match[2]), int(match[3])))
    return entries


def report(problems, what):
    """Prints the outcome of one check and gives the process's exit status."""
    for problem in problems:
        print(f"FAIL: {problem}")
    if problems:
        print(f"{what}: {len(problems)} problem(s)")
        return 1
    print(f"{what}: ok")
    return 0


def def_problems(entries):
    """What is wrong with the definition file itself."""
    problems = []
    seen = set()
    for entry in entries:
        if entry.name not in ARGUMENT_BYTES:
            problems.append(f"{entry.name} is no export of the library")
            continue
        if entry.name in seen:
            problems.append(f"{entry.name} is listed twice")
        seen.add(entry.name)
        if entry.argument_bytes != ARGUMENT_BYTES[entry.name]:
            problems.append(f"{entry.name}@{entry.argument_bytes} should take "
                            f"{ARGUMENT_BYTES[entry.name]} argument bytes")
        if entry.ordinal != expected_ordinal(entry.name):
            problems.append(f"{entry.name} has ordinal {entry.ordinal}, its rank is "
                            f"{expected_ordinal(entry.name)}")
    return problems


def main_args():
    if len(sys.argv) != 3:
        sys.exit(f"usage: {sys.argv[0]} LIBRARY_FILE DEF_FILE")
    return sys.argv[1], sys.argv[2]
