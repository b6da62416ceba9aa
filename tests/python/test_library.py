"""The package and the built library: every declared export resolves in it,
and the package finds a library in the order it promises and says what it
tried when it finds none."""

import ctypes
import os
import subprocess
import sys

import pytest
from conftest import PACKAGE_SOURCE, environment

import zelvik
from zelvik import _library
from zelvik._prototypes import PROTOTYPES


def test_every_declared_export_resolves_in_the_built_library():
    library = ctypes.CDLL(environment("ZELVIK_LIBRARY"))
    missing = [name for name in PROTOTYPES if not hasattr(library, name)]
    assert missing == []
    assert len(PROTOTYPES) == 38


def test_the_package_loaded_the_library_that_zelvik_library_names():
    assert zelvik.library_path() == environment("ZELVIK_LIBRARY")
    assert _library.FILE_NAME == "libzelvik.so.4"


def test_candidates_run_from_the_package_up_through_every_directory_above_it_then_the_prefixes(tmp_path):
    package = tmp_path / "venv" / "lib" / "python3" / "site-packages" / "zelvik"
    prefix = tmp_path / "prefix"
    paths = _library.candidate_paths(str(package), [str(prefix)])
    assert paths[0] == str(package / "libzelvik.so.4")
    # The venv's own lib directories come before those further up, and the
    # prefix's after every directory above the package.
    venv_lib = str(tmp_path / "venv" / "lib" / "libzelvik.so.4")
    prefix_lib = str(prefix / "lib" / "libzelvik.so.4")
    root_lib = os.path.normpath("/lib/libzelvik.so.4")
    assert paths.index(venv_lib) < paths.index(root_lib) < paths.index(prefix_lib)
    assert len(paths) == len({os.path.realpath(path) for path in paths})


def test_finding_none_raises_an_import_error_that_names_every_place_it_tried(tmp_path, monkeypatch):
    monkeypatch.delenv("ZELVIK_LIBRARY")
    # A file name that no system has, so that the search path finds nothing
    # either; a file of that name that is no library is tried and reported.
    monkeypatch.setattr(_library, "FILE_NAME", "libzelvik-absent.so.4")
    package = tmp_path / "site-packages" / "zelvik"
    package.mkdir(parents=True)
    (package / "libzelvik-absent.so.4").write_text("not a library")
    with pytest.raises(ImportError) as raised:
        _library.load(str(package), [str(tmp_path / "prefix")])
    message = str(raised.value)
    assert f"{package / 'libzelvik-absent.so.4'}: " in message
    assert "invalid ELF header" in message or "too short" in message
    for path in _library.candidate_paths(str(package), [str(tmp_path / "prefix")])[1:]:
        assert f"{path}: no such file" in message
    assert "libzelvik-absent.so.4 on the system's search path" in message
    assert "ZELVIK_LIBRARY" in message


def import_in_a_new_process(environment_changes, directory):
    environment_ = dict(os.environ, PYTHONPATH=PACKAGE_SOURCE, **environment_changes)
    return subprocess.run([sys.executable, "-c", "import zelvik; print(zelvik.library_path())"],
                          capture_output=True, text=True, cwd=directory, env=environment_, timeout=60)


def test_a_zelvik_library_that_cannot_load_fails_the_import_and_nothing_else_is_tried(tmp_path):
    missing = str(tmp_path / "no-such-libzelvik.so.4")
    result = import_in_a_new_process({"ZELVIK_LIBRARY": missing}, str(tmp_path))
    assert result.returncode != 0
    assert f"ZELVIK_LIBRARY={missing} cannot be loaded" in result.stderr
    assert "Tried" not in result.stderr


def test_a_library_without_the_exports_is_refused_by_name(tmp_path):
    # Any shared library that is not zelvik: the C library itself.
    result = import_in_a_new_process({"ZELVIK_LIBRARY": "libc.so.6"}, str(tmp_path))
    assert result.returncode != 0
    assert "libc.so.6 is no zelvik library of this version: it lacks cacheError" in result.stderr
