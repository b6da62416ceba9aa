"""What another user can do with the names the library uses in /dev/shm,
which every user may make names in: a victim runs once, another user takes
every name it made, and the victim runs again. A victim with a key in its
home keeps its objects in a directory of its own that no other user can
name in advance or enter, and works as before; a victim without one (a user
id with no passwd entry, so no home) is told, for each name taken, the
object in the way, its owner and how to remove it.

    squatting_test.py --build DIR

Needs root, to act as the other users; skipped otherwise. Every name taken
is removed again."""
import contextlib
import json
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import second_user  # noqa: E402
from programs import from_command_line, interrupt, unique_name  # noqa: E402

programs = None  # set from the command line
SHARED = "/dev/shm"
PRIVATE_DIRECTORY = re.compile(r"zelvik\.\d+\.[0-9a-f]{16}$")

# Run as the other user: takes each path it is given, a directory open to
# all as in `mkdir -m 0777`, or an empty file as in `touch`, and says which
# it could take.
SQUATTER = """import json, os, sys
taken = {}
for path, is_directory in json.loads(sys.argv[1]).items():
    try:
        if is_directory:
            os.mkdir(path)
            os.chmod(path, 0o777)
        else:
            os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644))
        taken[path] = True
    except OSError:
        taken[path] = False
print(json.dumps(taken))
"""


def listing(below=True):
    """The names in /dev/shm as root sees them, relative to it, each with
    whether it is a directory; with `below` also what lies inside the
    directories."""
    found = {}
    for root, directories, files in os.walk(SHARED):
        for name in directories:
            found[os.path.relpath(os.path.join(root, name), SHARED)] = True
        for name in files:
            found[os.path.relpath(os.path.join(root, name), SHARED)] = False
        if not below:
            break
    return found


def in_private_directory(relative_path):
    """Whether the path is a private directory or lies in one."""
    return PRIVATE_DIRECTORY.match(relative_path.split("/")[0]) is not None


def remove(relative_paths):
    for relative in relative_paths:
        path = os.path.join(SHARED, relative)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path, ignore_errors=True)
        elif os.path.lexists(path):
            os.unlink(path)


class Victim:
    """The tool, copied where every user may run it with the library beside
    it, run as `user` (the tests' own user when None)."""

    def __init__(self, directory, user=None):
        self.tool = os.path.join(directory, "zelvik")
        self.words = user.words if user else []
        self.uid = user.uid if user else os.geteuid()

    def run(self, *args):
        return subprocess.run(self.words + [self.tool, *args], capture_output=True, stdin=subprocess.DEVNULL,
                              timeout=60, cwd="/")

    @contextlib.contextmanager
    def holding(self, channel):
        holder = subprocess.Popen(self.words + [self.tool, "hold", channel], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd="/")
        try:
            first = holder.stdout.readline().decode()
            if not first.startswith("holding channel"):
                raise AssertionError(f"hold said {first!r}, stderr {holder.stderr.read()!r}")
            yield
        finally:
            interrupt(holder)
            holder.stdout.close()
            holder.stderr.close()

    def made_while_holding(self, channel, below=True):
        """What appeared in /dev/shm while the victim held the channel."""
        before = listing(below)
        with self.holding(channel):
            during = listing(below)
        return {path: is_directory for path, is_directory in during.items() if path not in before}


def squat(user, relative_paths):
    """Has `user` take each of the paths (relative, each with whether to
    make a directory); returns which it could take."""
    paths = {os.path.join(SHARED, path): is_directory for path, is_directory in relative_paths.items()}
    result = user.run(sys.executable, "-c", SQUATTER, json.dumps(paths), capture_output=True, cwd="/", timeout=60)
    if result.returncode != 0:
        raise AssertionError(f"the squatter failed: {result.stderr.decode()}")
    return {os.path.relpath(path, SHARED): taken for path, taken in json.loads(result.stdout).items()}


class Squatting(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The build tree may be closed to other users: the tool and the
        # library it finds beside itself are copied to a directory open to
        # all.
        cls.directory = tempfile.mkdtemp(prefix="zelvik-squatting-")
        os.chmod(cls.directory, 0o755)
        library = os.path.realpath(os.path.join(programs.build_dir, "libzelvik.so"))
        soname = "libzelvik.so." + os.path.basename(library).split(".")[2]
        shutil.copy(programs.program("zelvik"), cls.directory)
        shutil.copy(library, os.path.join(cls.directory, soname))
        for name in os.listdir(cls.directory):
            os.chmod(os.path.join(cls.directory, name), 0o755)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.directory, ignore_errors=True)

    def test_with_a_key_the_victims_objects_are_where_no_other_user_can_take_them(self):
        squatter = second_user.nobody()
        reason = second_user.absence(squatter)
        if reason:
            self.skipTest(reason)
        home = pwd.getpwuid(os.geteuid()).pw_dir
        if not (os.path.isdir(home) and os.access(home, os.W_OK)):
            self.skipTest(f"the tests' user has no home to keep a key in ({home})")
        victim, channel = Victim(self.directory), unique_name("squat-keyed")
        made = victim.made_while_holding(channel)
        channel_objects = [path for path in made if channel in path]
        self.assertTrue(channel_objects, f"no object of the channel appeared: {sorted(made)}")
        self.assertEqual([path for path in channel_objects if not in_private_directory(path)], [])

        # Every name it made, in its own place, and the channel's object
        # names in /dev/shm itself as well, where they would be without a key.
        wanted = {path: is_directory for path, is_directory in made.items() if in_private_directory(path)}
        wanted.update({os.path.basename(path): made[path] for path in channel_objects})
        taken = squat(squatter, wanted)
        try:
            self.assertEqual([path for path, got in taken.items() if got and in_private_directory(path)], [],
                             "nothing in or of the private directory can be taken")
            with victim.holding(channel):
                self.assertEqual(victim.run("set", channel, "key", "value").returncode, 0)
                result = victim.run("get", channel, "key")
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"value\n", b""))
        finally:
            remove(path for path, got in taken.items() if got)

    def test_without_a_key_each_name_taken_is_named_to_the_victim_with_its_owner(self):
        # A user id with no passwd entry has no home to keep a key in, and
        # nothing of its in /dev/shm is anyone's but an earlier run's.
        victim_user, squatter = second_user.user_without_entry(), second_user.nobody()
        reason = second_user.absence(victim_user, squatter)
        if reason:
            self.skipTest(reason)
        victim, channel = Victim(self.directory, victim_user), unique_name("squat-shared")
        prefix = f"zelvik.{victim.uid}."
        remove(path for path in listing(below=False) if path.startswith(prefix))
        made = {path: is_directory for path, is_directory in victim.made_while_holding(channel, below=False).items()
                if path.startswith(prefix)}
        try:
            # The channel's memory, its journal, its index and its data lock,
            # the registry's section and lock, and the directory of the lock
            # files.
            kinds = sorted(path[len(prefix):].split(".")[0] for path in made)
            self.assertEqual(kinds, ["locks", "m", "m", "m", "s", "x", "x"], sorted(made))
            for name, is_directory in sorted(made.items()):
                with self.subTest(name=name):
                    # Taken before the victim's next use, as before its first:
                    # what its last run left (the lock directory) goes first.
                    remove(made)
                    self.assertEqual(squat(squatter, {name: is_directory}), {name: True})
                    result = victim.run("set", channel, "key", "value")
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(f"zelvik: {SHARED}/{name} (owned by uid {squatter.uid}) is in the way of this "
                                  f"user's (uid {victim.uid}) channels; remove it as that user or as root\n",
                                  result.stderr.decode())
                    remove([name])
        finally:
            remove(made)


if __name__ == "__main__":
    programs = from_command_line()
    unittest.main(verbosity=2)
