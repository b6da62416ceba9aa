"""The package and the built library: every declared export resolves in it,
and the package finds a library in the order it promises and says what it
tried when it finds none."""

import ctypes
import os
import shutil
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
    assert len(PROTOTYPES) == 42


def test_the_package_loaded_the_library_that_zelvik_library_names():
    assert zelvik.library_path() == environment("ZELVIK_LIBRARY")
    assert _library.FILE_NAME == "libzelvik.so.4"


def test_candidates_are_the_package_then_the_prefixes_and_nothing_above_the_package(tmp_path):
    package = tmp_path / "venv" / "lib" / "python3" / "site-packages" / "zelvik"
    prefix = tmp_path / "prefix"
    paths = _library.candidate_paths(str(package), [str(prefix)])
    assert paths[0] == str(package / "libzelvik.so.4")
    assert str(prefix / "lib" / "libzelvik.so.4") in paths
    assert all(path.startswith(str(prefix)) for path in paths[1:])
    assert len(paths) == len({os.path.realpath(path) for path in paths})


def test_a_library_planted_above_the_package_in_a_directory_anyone_may_write_is_never_loaded(tmp_path):
    # Where a package unpacked under the temporary directory would have found
    # another user's library: `lib/` of a directory above it that anyone may
    # write to. The plant is the real library, so that loading it would work.
    shared = tmp_path / "shared"
    (shared / "lib").mkdir(parents=True)
    shared.chmod(0o1777)
    (shared / "lib").chmod(0o1777)
    planted = shared / "lib" / "libzelvik.so.4"
    shutil.copy(environment("ZELVIK_LIBRARY"), planted)
    site = shared / "unpacked" / "site"
    shutil.copytree(os.path.join(PACKAGE_SOURCE, "zelvik"), site / "zelvik")
    environment_ = {key: value for key, value in os.environ.items() if key != "ZELVIK_LIBRARY"}
    environment_["PYTHONPATH"] = str(site)
    result = subprocess.run([sys.executable, "-c", "import zelvik; print(zelvik.library_path())"],
                            capture_output=True, text=True, cwd=str(tmp_path), env=environment_, timeout=60)
    assert str(planted) not in result.stdout + result.stderr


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
