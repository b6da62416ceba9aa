"""`pip install ./python` into a fresh virtual environment with no package
index, both ways that README.md gives, and from an sdist, and the installed
package imported from outside the source tree, with the project's version;
then the installed package finding the library by itself, beside it and
where `cmake --install` put it."""

import json
import os
import shutil
import subprocess
import sys

import pytest
from conftest import PACKAGE_SOURCE, SOURCE, environment, unique_name

# Debian's wheels of pip, setuptools and wheel (python3-*-whl).
DEBIAN_WHEELS = "/usr/share/python-wheels"

# Run by the virtual environment's interpreter: where the package and the
# library came from, and a pair stored and read back.
USE = """import json, sys
import zelvik
with zelvik.Channel(sys.argv[1]) as channel:
    channel["city"] = "Zürich"
    print(json.dumps({"package": zelvik.__file__, "library": zelvik.library_path(), "city": channel["city"],
                      "version": zelvik.version(), "package_version": zelvik.__version__}))
"""

# Run in a copy of python/: makes an sdist in the directory it is given and
# prints its file name.
MAKE_SDIST = "import sys; from setuptools import build_meta; print(build_meta.build_sdist(sys.argv[1]))"


def clean_environment(**settings):
    """This environment without the settings of pip, of Python's path and of
    the library's place, which would let a test pass for the wrong reason."""
    kept = {key: value for key, value in os.environ.items()
            if not key.startswith("PIP_") and key not in ("PYTHONPATH", "ZELVIK_LIBRARY", "VIRTUAL_ENV")}
    return dict(kept, PIP_CONFIG_FILE=os.devnull, PIP_DISABLE_PIP_VERSION_CHECK="1", PIP_NO_INPUT="1", **settings)


def run(command, **options):
    result = subprocess.run(command, capture_output=True, text=True, timeout=240, **options)
    assert result.returncode == 0, f"{' '.join(command)} exited {result.returncode}\n{result.stdout}\n{result.stderr}"
    return result.stdout


def install(directory, way):
    """A virtual environment in `directory` with the package installed by
    `pip install ... ./python`, run from beside a copy of the source (python/
    and the CMakeLists.txt that states the version); or by `pip install` of
    an sdist made there, which pip unpacks and builds where no CMakeLists.txt
    is."""
    source_copy = directory / "source"
    shutil.copytree(PACKAGE_SOURCE, source_copy / "python",
                    ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
    shutil.copy(os.path.join(SOURCE, "CMakeLists.txt"), source_copy)
    venv = directory / "venv"
    if way == "no build isolation":
        run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)])
        options = ["--no-index", "--no-build-isolation"]
    else:
        run([sys.executable, "-m", "venv", str(venv)])
        options = ["--no-index", "--find-links", DEBIAN_WHEELS]
    package = "./python"
    if way == "an sdist":
        sdist = run([sys.executable, "-c", MAKE_SDIST, str(directory)], cwd=source_copy / "python",
                    env=clean_environment()).splitlines()[-1]
        package = str(directory / sdist)
    run([str(venv / "bin" / "pip"), "install", *options, package], cwd=source_copy, env=clean_environment())
    return venv


def use(venv, directory, **settings):
    directory.mkdir(exist_ok=True)
    return json.loads(run([str(venv / "bin" / "python"), "-c", USE, unique_name("installed")], cwd=directory,
                          env=clean_environment(**settings)))


def site_package(venv):
    return next((venv / "lib").glob("python3*/site-packages/zelvik"))


@pytest.mark.parametrize("way", ["Debian's wheels", "no build isolation", "an sdist"])
def test_the_package_installs_without_an_index_and_imports_from_anywhere(tmp_path, way):
    venv = install(tmp_path, way)
    used = use(venv, tmp_path / "elsewhere", ZELVIK_LIBRARY=environment("ZELVIK_LIBRARY"))
    assert used["package"] == str(site_package(venv) / "__init__.py")
    assert used["city"] == "Zürich" and used["version"] == 4035
    assert used["package_version"] == environment("ZELVIK_VERSION")
    assert (site_package(venv) / "py.typed").exists()


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    directory = tmp_path_factory.mktemp("installed")
    return directory, install(directory, "Debian's wheels")


def test_the_installed_package_finds_a_library_beside_it(installed):
    directory, venv = installed
    beside = site_package(venv) / "libzelvik.so.4"
    shutil.copy(environment("ZELVIK_LIBRARY"), beside)
    try:
        assert use(venv, directory / "elsewhere")["library"] == str(beside)
    finally:
        beside.unlink()


def test_the_installed_package_finds_the_library_that_cmake_install_put_into_its_prefix(installed):
    directory, venv = installed
    run([environment("ZELVIK_CMAKE"), "--install", environment("ZELVIK_BUILD"), "--prefix", str(venv)])
    library = use(venv, directory / "elsewhere")["library"]
    assert library.startswith(str(venv) + os.sep) and os.path.basename(library) == "libzelvik.so.4"
    assert os.path.realpath(library) == os.path.realpath(os.path.join(os.path.dirname(library), "libzelvik.so"))
