"""The library's export names and the export definition file that lists the
ones built so far. Shared by the checks of the built images."""

import re
import sys
from dataclasses import dataclass

# Every export of the finished library with the bytes of arguments it takes,
# which its stdcall decoration states.
ARGUMENT_BYTES = {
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
assert len(ARGUMENT_BYTES) == 38


def ordinal_by_rank(name):
    """An export's ordinal: its rank, from 1, among all export names in
    ascending byte order (capitals first)."""
    ranked = sorted(ARGUMENT_BYTES, key=lambda n: n.encode("ascii"))
    return ranked.index(name) + 1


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
        if entry.ordinal != ordinal_by_rank(entry.name):
            problems.append(f"{entry.name} has ordinal {entry.ordinal}, its rank is "
                            f"{ordinal_by_rank(entry.name)}")
    return problems


def main_args():
    if len(sys.argv) != 3:
        sys.exit(f"usage: {sys.argv[0]} LIBRARY_FILE DEF_FILE")
    return sys.argv[1], sys.argv[2]
