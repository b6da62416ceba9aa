"""The package is typed (it ships py.typed): mypy in its strictest mode
finds nothing in it, for Linux and for Windows, whose W path no test here
runs, and for the oldest Python that pyproject.toml admits."""

import subprocess
import sys

import pytest
from conftest import PACKAGE_SOURCE


@pytest.mark.parametrize("platform", ["linux", "win32"])
def test_mypy_strict_finds_nothing_in_the_package(tmp_path, platform):
    result = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--python-version", "3.8", "--platform",
                             platform, "--cache-dir", str(tmp_path), "zelvik"],
                            cwd=PACKAGE_SOURCE, capture_output=True, text=True, timeout=240)
    assert result.returncode == 0, result.stdout + result.stderr
