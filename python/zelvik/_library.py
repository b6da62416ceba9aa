"""Finding and loading the library, and its functions declared from the
prototype table: the library as the protocol Exports describes it.

The library is looked for, in this order:
1. the file that the environment variable ZELVIK_LIBRARY names; when it is
   set, nothing else is tried;
2. the package's own directory (a library copied beside the package);
3. the library directories (lib/<multiarch>, lib and lib64; bin for the DLL)
   of the interpreter's prefixes (sys.prefix, sys.exec_prefix: a virtual
   environment's or the system's) and of CMake's default prefix
   (/usr/local), where `cmake --install --prefix DIR` puts it;
4. the system's search path, by the file name alone.

Only places that the user chose (the variable, the package they installed)
or that belong to the interpreter and the system are tried, never the
directories above the package: those may be anyone's (a package unpacked
below /tmp would load whatever another user put into /tmp/lib), and a
library's constructor runs as soon as it is loaded.
"""

import ctypes
import os
import sys
import sysconfig
import threading
from typing import Any, Callable, List, Sequence, Tuple, TypeVar, cast

from ._prototypes import PROTOTYPES, Exports

ENVIRONMENT_VARIABLE = "ZELVIK_LIBRARY"

if sys.platform == "win32":
    FILE_NAME = "zelvik.dll"
    LIBRARY_DIRECTORIES: Tuple[str, ...] = ("bin",)
    # zelvik.dll is 32-bit and its exports are stdcall.
    _LOADER: Callable[[str], Any] = getattr(ctypes, "WinDLL")
    _CMAKE_DEFAULT_PREFIXES = tuple(
        os.path.join(os.environ[variable], "zelvik")
        for variable in ("ProgramFiles(x86)", "ProgramFiles") if variable in os.environ)
else:
    # The SONAME: the name that stays while the major version does.
    FILE_NAME = "libzelvik.so.4"
    _multiarch = sysconfig.get_config_var("MULTIARCH")
    LIBRARY_DIRECTORIES = ((os.path.join("lib", _multiarch),) if _multiarch else ()) + ("lib", "lib64")
    _LOADER = ctypes.CDLL
    _CMAKE_DEFAULT_PREFIXES = ("/usr/local",)


class LibraryNotFoundError(ImportError):
    """No zelvik library could be loaded; the message names every place
    that was tried."""


def candidate_paths(package_directory: str, prefixes: Sequence[str]) -> List[str]:
    """The library files to try, in order, before the system's search path:
    the package's directory, then the library directories of each prefix."""
    places = [package_directory]
    for prefix in prefixes:
        places.extend(os.path.join(prefix, directory) for directory in LIBRARY_DIRECTORIES)
    # A place reached twice (a virtual environment's lib64 is a link to its
    # lib) is tried once.
    paths: List[str] = []
    seen = set()
    for place in places:
        path = os.path.normpath(os.path.join(place, FILE_NAME))
        if os.path.realpath(path) not in seen:
            seen.add(os.path.realpath(path))
            paths.append(path)
    return paths


def _declared(library: Any, path: str) -> Exports:
    """`library` with every function of the prototype table declared, which
    makes it what Exports describes."""
    for name, (result, arguments) in PROTOTYPES.items():
        try:
            function = getattr(library, name)
        except AttributeError:
            raise LibraryNotFoundError(f"{path} is no zelvik library of this version: it lacks {name}") from None
        function.restype = result
        function.argtypes = arguments
    return cast(Exports, library)


def load(package_directory: str, prefixes: Sequence[str]) -> Tuple[Exports, str]:
    """The library with its functions declared, and the path it was loaded
    by; LibraryNotFoundError when there is none."""
    explicit = os.environ.get(ENVIRONMENT_VARIABLE)
    if explicit:
        try:
            return _declared(_LOADER(explicit), explicit), explicit
        except OSError as error:
            raise LibraryNotFoundError(f"zelvik: {ENVIRONMENT_VARIABLE}={explicit} cannot be loaded: {error}") from None
    tried = []
    for path in candidate_paths(package_directory, prefixes):
        if not os.path.exists(path):
            tried.append(f"{path}: no such file")
            continue
        try:
            return _declared(_LOADER(path), path), path
        except OSError as error:
            tried.append(f"{path}: {error}")
    try:
        return _declared(_LOADER(FILE_NAME), FILE_NAME), FILE_NAME
    except OSError as error:
        tried.append(f"{FILE_NAME} on the system's search path: {error}")
    raise LibraryNotFoundError(
        f"zelvik: cannot find the zelvik library {FILE_NAME}. Tried:\n  " + "\n  ".join(tried) +
        f"\nInstall it (cmake --install BUILD_DIR --prefix PREFIX) or set {ENVIRONMENT_VARIABLE} to its path.")


exports, path = load(os.path.dirname(os.path.abspath(__file__)),
                     (sys.prefix, sys.exec_prefix) + _CMAKE_DEFAULT_PREFIXES)

# The process's last error, and the buffer of cacheChannelByPos, are one for
# all threads of the process: the package reads them under this lock, in the
# same turn as the call that set them.
process_status_lock = threading.Lock()

_Ansi = TypeVar("_Ansi")
_Wide = TypeVar("_Wide")

# text_form(exports.cacheSetA, exports.cacheSetW): the form of a text
# operation that the package calls on this system, the W form on Windows and
# the A form elsewhere. Each call names both forms, and mypy, which checks
# for one system at a time, checks the calls against the form that runs
# there.
if sys.platform == "win32":
    def text_form(ansi: object, wide: _Wide) -> _Wide:
        return wide
else:
    def text_form(ansi: _Ansi, wide: object) -> _Ansi:
        return ansi
