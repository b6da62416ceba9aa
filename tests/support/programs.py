"""Running the built programs from Python tests: natively, or under Wine
through scripts/wine-run for the win32 build, with paths translated for it.

The test scripts take `--wine PATH` (the wine-run script) when the programs
are Windows programs."""
import argparse
import itertools
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile


class Programs:
    def __init__(self, build_dir, wine=None):
        self.build_dir = build_dir
        self.wine = wine
        self.exe = ".exe" if wine else ""
        # The library's file itself: on Linux the versioned one
        # (libzelvik.so.4.0.3.5) that the link libzelvik.so leads to, and that
        # the tool names.
        self.library_file = "zelvik.dll" if wine else \
            os.path.basename(os.path.realpath(os.path.join(build_dir, "libzelvik.so")))

    def program(self, name):
        return os.path.join(self.build_dir, name + self.exe)

    def path_argument(self, path):
        """A path as the program sees it: Wine maps the Unix root to Z:."""
        path = os.path.abspath(path)
        return "Z:" + path.replace("/", "\\") if self.wine else path

    def command(self, program, *args):
        prefix = [self.wine] if self.wine else []
        return prefix + [program] + list(args)

    def run(self, program, *args, timeout=60, open_files=None, input=None):
        """With `open_files` the program may have at most that many files
        open at once (POSIX only); `input`, bytes, is its standard input."""
        def limit_open_files():
            resource.setrlimit(resource.RLIMIT_NOFILE, (open_files, open_files))

        stdin = subprocess.DEVNULL if input is None else None
        return subprocess.run(self.command(program, *args), stdin=stdin, input=input, capture_output=True,
                              timeout=timeout, preexec_fn=limit_open_files if open_files else None)

    def start(self, program, *args):
        return subprocess.Popen(self.command(program, *args), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def private_library(self):
        """A copy of the library file in a new directory: its own registry of
        channels, apart from every other test's. Removed at the end."""
        directory = tempfile.mkdtemp(prefix="zelvik-test-")
        copy = os.path.join(directory, self.library_file)
        shutil.copy(os.path.join(self.build_dir, self.library_file), copy)
        return directory, copy


def interrupt(process, timeout=20):
    """Asks a running program to end as Ctrl-C would, and waits for it; a
    program that does not end is killed, and the test fails on its exit
    code."""
    if process.poll() is None:
        process.send_signal(signal.SIGINT)
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    return process.returncode


_names = itertools.count(1)


def unique_name(base):
    """Channel names are machine-wide: each test names its own."""
    return f"{base}-{os.getpid()}-{next(_names)}"


def from_command_line():
    """The Programs named by --build DIR and --wine PATH; the rest of the
    command line is left to unittest."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--wine")
    options, rest = parser.parse_known_args()
    sys.argv[1:] = rest
    return Programs(options.build, options.wine)
