"""Every export that zelvik.h declares is in the export table, as the
generated zelvik.def lists it, and every entry of the table is declared there.
(listed_exports_declared.cpp checks the argument bytes of each at compile
time.) Every line of the header that names ZELVIK_EXPORT must be a declaration
this check can read, so none goes unchecked.

    declared_exports_listed.py ZELVIK_H DEF_FILE"""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "image"))

from support.exports import read_def, report  # noqa: E402

# A declaration on one line: ZELVIK_EXPORT <result> ZELVIK_CALL name(...);
_DECLARATION = re.compile(r"^ZELVIK_EXPORT\s[^;()]*\bZELVIK_CALL\s+(\w+)\s*\([^;]*\);$")
_DEFINITION = re.compile(r"^#\s*define\s+ZELVIK_EXPORT\b")


def declared_exports(header_path):
    names, problems = [], []
    with open(header_path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            line = line.strip()
            if not re.search(r"\bZELVIK_EXPORT\b", line) or _DEFINITION.match(line):
                continue
            match = _DECLARATION.match(line)
            if match is None:
                problems.append(f"{header_path}:{number}: not a declaration this check can read: {line!r}")
            else:
                names.append(match[1])
    return names, problems


def main():
    if len(sys.argv) != 3:
        sys.exit(f"usage: {sys.argv[0]} ZELVIK_H DEF_FILE")
    header_path, def_path = sys.argv[1:]
    declared, problems = declared_exports(header_path)
    listed = {entry.name for entry in read_def(def_path)}
    for name in sorted({name for name in declared if declared.count(name) > 1}):
        problems.append(f"{name} is declared more than once")
    for name in sorted(set(declared) - listed):
        problems.append(f"{name} is declared in zelvik.h but not in the export table")
    for name in sorted(listed - set(declared)):
        problems.append(f"{name} is in the export table but zelvik.h does not declare it")
    return report(problems, f"exports declared in {header_path} ({len(declared)} names)")


if __name__ == "__main__":
    raise SystemExit(main())
