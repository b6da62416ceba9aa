"""The package's version, which is the project's: it is written once, in
the project() line of the CMakeLists.txt above python/, and read from there
while the package runs from the source tree. A built package (a wheel, an
sdist) comes without that file: setup.py writes the version itself into the
copy of this module that it ships."""

import os
import re

_PROJECT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                                         "CMakeLists.txt"))


def _project_version() -> str:
    try:
        with open(_PROJECT, encoding="utf-8") as project:
            found = re.search(r"^project\(zelvik VERSION ([0-9]+(?:\.[0-9]+)*)\b", project.read(), re.MULTILINE)
    except OSError as error:
        raise ImportError(f"zelvik: the version is read from the project's {_PROJECT}: {error.strerror}") from None
    if found is None:
        raise ImportError(f"zelvik: {_PROJECT} has no line project(zelvik VERSION ...) to read the version from")
    return found[1]


__version__ = _project_version()
