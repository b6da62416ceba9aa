"""The package is typed (it ships py.typed): mypy in its strictest mode
finds nothing in it, for Linux and for Windows, whose W path no test here
runs, and for the oldest Python that pyproject.toml admits; and it checks
the calls through the loaded library against the types of the exports."""

import subprocess
import sys

import pytest
from conftest import PACKAGE_SOURCE

# A text given as str where the A form takes bytes, and a text result used
# as a number.
WRONG_CALLS = """from zelvik._library import exports

exports.cacheSetA(None, "key", b"value")
length = exports.cacheGetA(None, b"key") + 1
"""


def mypy_strict(platform, cache, *sources):
    return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--python-version", "3.8", "--platform",
                           platform, "--cache-dir", str(cache), *sources],
                          cwd=PACKAGE_SOURCE, capture_output=True, text=True, timeout=240)


@pytest.mark.parametrize("platform", ["linux", "win32"])
def test_mypy_strict_finds_nothing_in_the_package(tmp_path, platform):
    result = mypy_strict(platform, tmp_path, "zelvik")
    assert result.returncode == 0, result.stdout + result.stderr


def test_mypy_strict_refuses_a_wrong_call_through_the_library(tmp_path):
    caller = tmp_path / "caller.py"
    caller.write_text(WRONG_CALLS, encoding="utf-8")
    result = mypy_strict("linux", tmp_path / "cache", str(caller))
    assert result.returncode == 1
    assert result.stdout.splitlines() == [
        f'{caller}:3: error: Argument 2 to "cacheSetA" of "Exports" has incompatible type "str"; expected "bytes"  '
        "[arg-type]",
        f'{caller}:4: error: Unsupported operand types for + ("bytes" and "int")  [operator]',
        "Found 2 errors in 1 file (checked 1 source file)",
    ], result.stdout + result.stderr
