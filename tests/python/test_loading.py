"""Loading the library never waits on another process. A process stopped
(SIGSTOP) while it opens or closes the registry's objects, here one that
holds their creation locks, stalls no program that imports the package; the
first call that needs the registry waits for it, as every export may, and
goes on once the locks are let go."""

import os
import select
import shutil
import subprocess
import sys

from conftest import PACKAGE_SOURCE, SOURCE, environment, unique_name

sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
from programs import Programs  # noqa: E402

VERSION = "import zelvik; print(zelvik.version(), flush=True)"

# Prints the version, then whether the channel it opens is in the registry.
OPENS = VERSION + """
import sys
with zelvik.Channel(sys.argv[1]):
    print(sys.argv[1] in zelvik.channels(), flush=True)
"""


def line_within(stream, seconds):
    ready, _, _ = select.select([stream], [], [], seconds)
    return stream.readline() if ready else None


def test_importing_waits_for_no_lock_and_the_first_call_waits_for_the_registry(tmp_path):
    programs = Programs(environment("ZELVIK_BUILD"))
    built = environment("ZELVIK_LIBRARY")
    # A copy has a registry of its own, whose locks no other test needs.
    library = str(tmp_path / os.path.basename(built))
    shutil.copy(built, library)
    env = dict(os.environ, ZELVIK_LIBRARY=library, PYTHONPATH=PACKAGE_SOURCE)
    name = unique_name("loading")
    with programs.lock_held("section", library), programs.lock_held("creation", "mutex", "zelvik_channels_mutex"):
        imported = subprocess.run([sys.executable, "-c", VERSION], env=env, capture_output=True, text=True,
                                  stdin=subprocess.DEVNULL, timeout=60)
        assert (imported.returncode, imported.stdout) == (0, "4035\n"), imported.stderr
        user = subprocess.Popen([sys.executable, "-c", OPENS, name], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, text=True)
        try:
            assert line_within(user.stdout, 60) == "4035\n"
            assert line_within(user.stdout, 1) is None, "the open waits for the registry"
        except BaseException:
            user.kill()
            raise
    assert line_within(user.stdout, 60) == "True\n"
    assert user.wait(60) == 0
