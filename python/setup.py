"""The build's hooks that give a built package its version.

The version is the project's, written once in the project() line of the
CMakeLists.txt above this directory; zelvik/_version.py reads it there, and
pyproject.toml takes it from that module. A built package has no
CMakeLists.txt beside it, so the wheel's build (build_py) and the sdist
write the version itself into the zelvik/_version.py that they ship. A wheel
built from the sdist takes its version from there."""

import os
from typing import List, Tuple

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.command.sdist import sdist

VERSION_MODULE = ("zelvik", "_version")


def write_version_module(path: str, version: str) -> None:
    # The sdist's tree is made of hard links to the source files: the link
    # is removed, so that the source tree's module stays as it is.
    os.remove(path)
    with open(path, "w", encoding="utf-8") as module:
        module.write(f'"""The package\'s version, the project\'s."""\n\n__version__ = "{version}"\n')


class BuildPyWithVersion(build_py):
    def build_module(self, module: str, module_file: str, package: str) -> Tuple[str, int]:
        built, copied = super().build_module(module, module_file, package)
        if (package, module) == VERSION_MODULE:
            write_version_module(built, self.distribution.get_version())
        return built, copied


class SdistWithVersion(sdist):
    def make_release_tree(self, base_dir: str, files: List[str]) -> None:
        super().make_release_tree(base_dir, files)
        write_version_module(os.path.join(base_dir, *VERSION_MODULE) + ".py", self.distribution.get_version())


setup(cmdclass={"build_py": BuildPyWithVersion, "sdist": SdistWithVersion})
