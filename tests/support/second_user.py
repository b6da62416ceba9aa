"""Other users for tests of what another user of the machine can do: where
the tests run as root, commands run as another user through setpriv or
runuser (util-linux). POSIX only."""
import os
import pwd
import subprocess


class User:
    """A user that commands can run as: `words` put before a command run it
    as that user, with that user's group and no other."""

    def __init__(self, uid, words):
        self.uid, self.words = uid, words

    def run(self, *command, **options):
        return subprocess.run(self.words + list(command), **options)


def _works(words):
    try:
        return subprocess.run(words + ["true"], capture_output=True, timeout=20).returncode == 0
    except OSError:
        return False


def nobody():
    """The `nobody` account, or None when the tests cannot act as it (they
    do not run as root, or neither setpriv nor runuser works here)."""
    if os.geteuid() != 0:
        return None
    entry = pwd.getpwnam("nobody")
    for words in (["setpriv", f"--reuid={entry.pw_uid}", f"--regid={entry.pw_gid}", "--clear-groups", "--"],
                  ["runuser", "-u", "nobody", "--"]):
        if _works(words):
            return User(entry.pw_uid, words)
    return None


def user_without_entry():
    """A user id that has no passwd entry (so no home directory), below
    nobody's, through setpriv, which takes bare ids; None when the tests
    cannot act as it."""
    if os.geteuid() != 0:
        return None
    uid = pwd.getpwnam("nobody").pw_uid - 1
    while uid > 1000:
        try:
            pwd.getpwuid(uid)
            uid -= 1
        except KeyError:
            words = ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups", "--"]
            return User(uid, words) if _works(words) else None
    return None


def absence(*users):
    """Why a test that needs these users is skipped, or None when it has
    them all."""
    if os.geteuid() != 0:
        return "the tests do not run as root, so they cannot act as another user"
    if None in users:
        return "setpriv (or, for nobody, runuser) cannot switch to the users the test needs here"
    return None
