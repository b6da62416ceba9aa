"""No ELF file that the build makes may have the loader look for libraries
in the working directory or relative to it: every element of every run path
(RPATH, RUNPATH) is absolute or starts from the file's own directory.

    run_paths.py BUILD_DIR"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from support.elf_image import elf_files, run_path_problems  # noqa: E402


def main():
    build_dir = sys.argv[1]
    files = list(elf_files(build_dir))
    problems, with_run_path = run_path_problems(files)
    # The tool and the examples find libzelvik.so through their run paths:
    # a reading that finds none has read nothing.
    if with_run_path == 0:
        problems.append(f"none of the {len(files)} ELF files below {build_dir} has a run path")
    for problem in problems:
        print(problem)
    print(f"{len(files)} ELF files, {with_run_path} with a run path, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    raise SystemExit(main())
