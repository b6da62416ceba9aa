"""libzelvik.so makes exactly the functions of the definition file visible,
by their plain names, and nothing else: every other symbol stays hidden."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from support.exports import def_problems, main_args, read_def, report  # noqa: E402


def main():
    library_path, def_path = main_args()
    entries = read_def(def_path)
    problems = def_problems(entries)

    listing = subprocess.run([os.environ.get("NM", "nm"), "-D", "--defined-only", library_path],
                             check=True, capture_output=True, text=True).stdout
    defined = {}
    for line in listing.splitlines():
        _, kind, name = line.split()
        defined[name] = kind
    expected = {entry.name for entry in entries}
    for name in sorted(defined.keys() - expected):
        problems.append(f"{name} ({defined[name]}) is visible but not defined")
    for name in sorted(expected - defined.keys()):
        problems.append(f"{name} is defined but not visible")
    for name in sorted(expected & defined.keys()):
        if defined[name] != "T":
            problems.append(f"{name} is visible as {defined[name]!r}, not as a function")
    return report(problems, f"dynamic symbols of {library_path} ({len(defined)} names)")


if __name__ == "__main__":
    raise SystemExit(main())
