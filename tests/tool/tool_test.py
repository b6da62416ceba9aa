"""The zelvik tool end to end, as a person or a script uses it: every command
against channels that another process (`zelvik hold`) keeps open, the table
and JSON output, the errors and exit statuses.

    tool_test.py --build DIR [--wine PATH]

Each run works on a private copy of the library file (given to the tool with
--dll), so its registry of channels is its own."""
import contextlib
import json
import os
import re
import shutil
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from programs import from_command_line, interrupt, unique_name  # noqa: E402

programs = None  # set from the command line


class Tool:
    """The tool under test, always with the private library copy."""

    def __init__(self, library):
        self.library = library

    def run(self, *args, expect=0, open_files=None):
        result = programs.run(programs.program("zelvik"), "--dll", programs.path_argument(self.library), *args,
                              open_files=open_files)
        if expect is not None and result.returncode != expect:
            raise AssertionError(f"zelvik {' '.join(args)} exited {result.returncode}, not {expect}\n"
                                 f"stdout: {result.stdout!r}\nstderr: {result.stderr!r}")
        return result

    def out(self, *args, expect=0):
        return self.run(*args, expect=expect).stdout.decode("utf-8", "replace")

    def err(self, *args, expect=1):
        return self.run(*args, expect=expect).stderr.decode("utf-8", "replace")

    def start(self, *args):
        return programs.start(programs.program("zelvik"), "--dll", programs.path_argument(self.library), *args)

    @contextlib.contextmanager
    def held(self, name):
        """`zelvik hold NAME` in the background while the block runs."""
        holder = self.start("hold", name)
        try:
            first = holder.stdout.readline().decode()
            if not first.startswith("holding channel"):
                raise AssertionError(f"hold said {first!r}, stderr {holder.stderr.read()!r}")
            yield holder
        finally:
            interrupt(holder)
            holder.stdout.close()
            holder.stderr.close()


class ToolTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory, library = programs.private_library()
        cls.tool = Tool(library)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.directory, ignore_errors=True)


class PairCommands(ToolTestCase):
    def test_set_get_exists_count_delete_wipe_on_a_held_channel(self):
        tool, name = self.tool, unique_name("pairs")
        with tool.held(name):
            result = tool.run("set", name, "rate", "1,25")
            self.assertEqual(result.stderr, b"", "a held channel needs no warning")
            self.assertEqual(tool.out("get", name, "rate"), "1,25\n")
            tool.run("set", name, "rate", "1,50")
            self.assertEqual(tool.out("get", name, "rate"), "1,50\n")
            tool.run("set", name, "empty", "")
            self.assertEqual(tool.out("get", name, "empty"), "\n")
            self.assertEqual(tool.out("exists", name, "rate"), "yes\n")
            self.assertEqual(tool.out("exists", name, "rat", expect=1), "no\n")
            self.assertEqual(tool.out("count", name), "2\n")

            tool.run("del", name, "rate")
            self.assertIn(f'no key "rate" in channel "{name}" (code -5)', tool.err("del", name, "rate"))
            self.assertIn("(code -5)", tool.err("get", name, "rate"))

            for key in ("job-1", "job-2", "jobs", "other"):
                tool.run("set", name, key, "x")
            self.assertEqual(tool.out("wipe", name, "job-"), "2\n")
            self.assertEqual(tool.out("wipe", name, "nothing-starts-so"), "0\n")
            self.assertEqual(tool.out("count", name), "3\n")
            self.assertEqual(tool.out("wipe", name, ""), "3\n")
            self.assertEqual(tool.out("count", name), "0\n")

    def test_a_value_that_starts_with_dashes_follows_a_double_dash(self):
        tool, name = self.tool, unique_name("dashes")
        with tool.held(name):
            tool.run("set", name, "--", "flag", "--verbose")
            self.assertEqual(tool.out("get", name, "flag"), "--verbose\n")
            self.assertEqual(tool.out("get", name, "--", "flag"), "--verbose\n")

    def test_set_on_a_channel_nobody_holds_says_the_pair_vanishes_and_points_to_hold(self):
        tool, name = self.tool, unique_name("lonely")
        warning = tool.err("set", name, "k", "v", expect=0)
        self.assertIn("vanishes when this", warning)
        self.assertIn(f"zelvik hold {name}", warning)
        # ... and so it did: nothing holds the channel now.
        self.assertIn(f'no process holds channel "{name}" open', tool.err("get", name, "k"))
        self.assertIn("no process holds channel", tool.err("count", name))


class Listing(ToolTestCase):
    def pairs(self):
        pairs = [("rate", "1,25"), ("tab\tkey", "line one\nline two"), ("bell", "ring\x07"),
                 ("empty", ""), ("quote\"and\\slash", "{\"json\": true}"), ("long", "x" * 200)]
        if not programs.wine:  # Wine turns command-line bytes into the ANSI code page
            pairs += [("grüße", "naïve café"), ("emoji", "\U0001F600")]
        return pairs

    def fill(self, name):
        for key, value in self.pairs():
            self.tool.run("set", name, key, value)

    def test_dump_json_lines_parse_back_to_the_stored_bytes(self):
        tool, name = self.tool, unique_name("json")
        with tool.held(name):
            self.fill(name)
            output = tool.run("dump", name, "--json").stdout
            output.decode("ascii")  # pure ASCII whatever the bytes are
            rows = [json.loads(line) for line in output.decode().splitlines()]
        self.assertEqual([(row["key"], row["value"]) for row in rows], self.pairs())
        self.assertEqual([row["position"] for row in rows], list(range(len(rows))))
        for row in rows:
            self.assertTrue(0 <= row["age_ms"] < 60000, row)
            self.assertNotIn("key_hex", row)
            self.assertNotIn("value_hex", row)

    def test_dump_json_gives_the_exact_bytes_of_what_is_no_utf8(self):
        if programs.wine:
            self.skipTest("Wine turns command-line bytes into the ANSI code page")
        tool, name = self.tool, unique_name("bytes")
        with tool.held(name):
            # Command-line words are bytes on Linux; surrogateescape hands them over as they are.
            tool.run("set", name, os.fsdecode(b"k\xff"), os.fsdecode(b"\xc3(\x80ok"))
            row = json.loads(tool.out("dump", name, "--json"))
            table = tool.out("dump", name)
        self.assertEqual(row["key"], "k\ufffd")
        self.assertEqual(bytes.fromhex(row["key_hex"]), b"k\xff")
        self.assertEqual(bytes.fromhex(row["value_hex"]), b"\xc3(\x80ok")
        self.assertIn("k\\xff", table)
        self.assertIn("\\xc3(\\x80ok", table)

    def test_dump_table_is_aligned_and_escapes_what_a_terminal_would_act_on(self):
        tool, name = self.tool, unique_name("table")
        with tool.held(name):
            self.fill(name)
            table = tool.out("dump", name)
        lines = table.splitlines()
        self.assertEqual(re.split(r"\s{2,}", lines[0].strip()), ["POS", "KEY", "VALUE", "AGE MS"])
        self.assertEqual(len(lines), 1 + len(self.pairs()))
        self.assertNotRegex(table, "[\x00-\x09\x0b-\x1f\x7f]", "no control byte reaches the terminal")
        # Columns start where their titles start; the last column is right-aligned.
        key_column, value_column = lines[0].index("KEY"), lines[0].index("VALUE")
        widths = {len(line) for line in lines}
        self.assertEqual(len(widths), 1, table)
        for line, (_, value) in zip(lines[1:], self.pairs()):
            self.assertRegex(line[key_column - 2:key_column + 1], "^  [^ ]$", line)
            if value:
                self.assertRegex(line[value_column - 2:value_column + 1], "^  [^ ]$", line)
        self.assertIn("tab\\tkey", table)
        self.assertIn("line one\\nline two", table)
        self.assertIn("ring\\x07", table)
        self.assertIn("quote\"and\\\\slash", table)
        self.assertIn("x" * 45 + "...", table)  # long values are cut for the screen
        self.assertNotIn("x" * 50, table)

    def test_channels_shows_each_open_channel_with_its_pairs_and_used_bytes(self):
        tool, first, second = self.tool, unique_name("first"), unique_name("second")
        with tool.held(first), tool.held(second):
            tool.run("set", first, "alpha", "12345")
            tool.run("set", first, "b", "")
            rows = [re.split(r"\s{2,}", line.strip()) for line in tool.out("channels").splitlines()]
        self.assertEqual(rows[0], ["POS", "NAME", "PAIRS", "USED BYTES"])
        self.assertEqual(rows[1:], [["0", first, "2", str(8 + (20 + 5 + 5) + (20 + 1 + 0))], ["1", second, "0", "8"]])
        self.assertEqual(tool.out("channels"), "no channel is open\n", "both holders released their channels")


class Check(ToolTestCase):
    def test_memory_or_a_lock_the_tool_cannot_reach_is_named_with_the_reason(self):
        """The tool opens the channel through the library and then its memory
        and its data lock once more, each open taking a file or two. Run with
        a limit on open files that grows one at a time, the check fails first
        in the library, then at the memory, then at the lock, and at last it
        runs."""
        if programs.wine:
            self.skipTest("Wine sets no limit on a program's open files")
        tool, name = self.tool, unique_name("unreached")
        failures = []
        with tool.held(name):
            for limit in range(4, 64):
                result = tool.run("check", name, expect=None, open_files=limit)
                if result.returncode == 0:
                    break
                failures.append(result.stderr.decode("utf-8", "replace"))
        self.assertEqual(result.returncode, 0, "with enough open files the check runs")
        told = "".join(failures)
        for what in ("the shared memory", "the data lock"):
            self.assertIn(f'cannot reach {what} of channel "{name}": too many open files', told)


class LiveCommands(ToolTestCase):
    def test_hold_keeps_a_channel_until_ctrl_c_and_then_releases_it(self):
        tool, name = self.tool, unique_name("hold")
        holder = tool.start("hold", name, "--size", "3")
        try:
            self.assertIn("made now with 3 MiB", holder.stdout.readline().decode())
            tool.run("set", name, "k", "kept")
            self.assertEqual(tool.out("get", name, "k"), "kept\n")
        finally:
            self.assertEqual(interrupt(holder), 0)
        self.assertIn(f'released channel "{name}"', holder.stdout.read().decode())
        self.assertIn("no process holds channel", tool.err("get", name, "k"))

    def test_watch_redraws_and_marks_the_values_that_changed(self):
        tool, name = self.tool, unique_name("watch")
        with tool.held(name):
            tool.run("set", name, "steady", "1")
            tool.run("set", name, "moving", "1")
            watcher = tool.start("watch", name, "--interval", "1000", "--frames", "4")
            header = watcher.stdout.readline().decode()
            self.assertIn(f'channel "{name}": 2 pairs', header)
            tool.run("set", name, "moving", "2")
            # Read through the same buffered file as the header line above.
            output = watcher.stdout.read()
            self.assertEqual(watcher.wait(timeout=30), 0, watcher.stderr.read())
            watcher.stdout.close()
            watcher.stderr.close()
        frames = (header + output.decode()).split("channel \"")[1:]
        self.assertEqual(len(frames), 4)

        def rows(frame):  # key: (marked, value), from the rows below the titles
            cells = [line.split() for line in frame.splitlines()[3:] if line.strip()]
            return {row[-3]: (row[0] == "*", row[-2]) for row in cells}

        seen = [rows(frame) for frame in frames]
        self.assertEqual(seen[0], {"steady": (False, "1"), "moving": (False, "1")})
        # The first frame after the change marks it, and only that one.
        changed = [i for i, frame in enumerate(seen) if frame["moving"][0]]
        self.assertEqual(len(changed), 1, frames)
        self.assertEqual(seen[changed[0] - 1]["moving"], (False, "1"))
        self.assertEqual(seen[changed[0]]["moving"], (True, "2"))
        for frame in seen[changed[0] + 1:]:
            self.assertEqual(frame["moving"], (False, "2"))
        self.assertTrue(all(frame["steady"] == (False, "1") for frame in seen))


class ErrorsAndUsage(ToolTestCase):
    def test_failures_and_wrong_usage_are_told_in_words_with_their_exit_status(self):
        cases = [
            (["get", "n" * 64, "k"], 1, "channel name too long: at most 63 bytes (code -6)"),
            (["get", "", "k"], 1, "channel name is empty (code -6)"),
            (["frobnicate"], 2, "unknown command 'frobnicate'"),
            ([], 2, "no command given"),
            (["get", "only-a-channel"], 2, "too few arguments for zelvik get"),
            (["count", "a", "b"], 2, "too many arguments for zelvik count"),
            (["dump", "c", "--bogus"], 2, "unknown option --bogus for zelvik dump"),
            (["watch", "c", "--interval", "soon"], 2, "--interval takes a whole number from 10 to 3600000"),
            (["hold", "c", "--size", "21"], 2, "--size takes a whole number from 2 to 20"),
            (["hold", "c", "--size"], 2, "--size needs a value"),
            (["dump", "c", "--json=yes"], 2, "--json takes no value"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                result = self.tool.run(*args, expect=status)
                self.assertIn(message, result.stderr.decode())
                if status == 2:
                    self.assertIn("--help", result.stderr.decode())

    def test_a_library_file_that_cannot_be_loaded_is_a_failure(self):
        result = programs.run(programs.program("zelvik"), "--dll",
                              programs.path_argument(os.path.join(self.directory, "missing", "zelvik.lib")),
                              "count", "c")
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot use the library", result.stderr.decode())

    def test_every_command_has_help_and_the_overview_names_them_all(self):
        overview = self.tool.out("--help")
        for line in ("--dll PATH", "Exit status: 0", "zelvik hold CHANNEL"):
            self.assertIn(line, overview)
        commands = re.findall(r"^  (\w+) ", overview.split("commands:")[1].split("options:")[0], re.M)
        self.assertEqual(commands, ["channels", "dump", "get", "set", "del", "exists", "count", "wipe", "check",
                                    "watch", "hold", "crc32", "md5"])
        for command in commands:
            with self.subTest(command=command):
                self.assertTrue(self.tool.out(command, "--help").startswith(f"usage: zelvik {command}"))
        self.assertIn("zelvik.dll beside zelvik.exe" if programs.wine else "libzelvik.so", overview)

    def test_version_names_the_tool_and_the_library_it_loaded(self):
        version = self.tool.out("--version")
        self.assertRegex(version, r"^zelvik \d+\.\d+\.\d+\.\d+\n")
        self.assertIn(f"{programs.library_file}, version 4035", version)


class Utilities(ToolTestCase):
    def test_crc32_and_md5_of_known_texts(self):
        cases = [
            ("crc32", "123456789", "CBF43926"),
            ("crc32", "a", "E8B7BE43"),
            ("md5", "abc", "900150983CD24FB0D6963F7D28E17F72"),
            ("md5", "", "D41D8CD98F00B204E9800998ECF8427E"),
        ]
        for command, text, expected in cases:
            with self.subTest(command=command, text=text):
                self.assertEqual(self.tool.out(command, text), expected + "\n")


if __name__ == "__main__":
    programs = from_command_line()
    unittest.main(verbosity=2)
