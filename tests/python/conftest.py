"""What the Python package's tests share.

The tests import the package from the source tree (python/), whatever is
installed, and take their paths from the environment that tests/python's
CMakeLists.txt sets:
  ZELVIK_LIBRARY   the built library, which the package loads
  ZELVIK_DEF       the build's zelvik.def (the export table's decorated names)
  ZELVIK_BUILD     the build tree, for `cmake --install` (ZELVIK_CMAKE runs it)
  ZELVIK_PROBE     the program that reads numbers through zelvik.hpp
  ZELVIK_VERSION   the project's version, as CMake has it
A test whose variable is not set fails, rather than being skipped, so that a
run without them cannot pass unnoticed."""

import itertools
import os
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
PACKAGE_SOURCE = os.path.join(SOURCE, "python")
sys.path.insert(0, PACKAGE_SOURCE)

_names = itertools.count(1)


def environment(variable):
    value = os.environ.get(variable)
    if not value:
        pytest.fail(f"{variable} is not set: run the tests through ctest, or set it as tests/python/conftest.py says")
    return value


def unique_name(base="py"):
    """Channel names are machine-wide, and test runs of several build trees
    may meet: each channel gets a name of its own."""
    return f"{base}-{os.getpid()}-{next(_names)}"


@pytest.fixture
def channel():
    import zelvik
    with zelvik.Channel(unique_name()) as opened:
        yield opened
