"""The zelvik tool end to end, as a person or a script uses it: every command
against channels that another process (`zelvik hold`) keeps open, ghosts
left by a holder killed with SIGKILL, values and whole channels through files
and standard input, `watch` and `dump` in a real terminal (tmux), the JSON of
every command, the man page and the bash completion as installed, the errors
and exit statuses.

    tool_test.py --build DIR [--wine PATH]

Each run works on a private copy of the library file (given to the tool with
--dll), so its registry of channels is its own. Channel memory is the user's,
whichever library file made it, and other tests run beside this one: a test
looks only at the channels it named itself."""
import contextlib
import glob
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unicodedata
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from programs import eventually, from_command_line, interrupt, unique_name  # noqa: E402

programs = None  # set from the command line

COMMANDS = ["channels", "dump", "load", "get", "set", "incr", "del", "exists", "count", "wipe", "check", "remove", "watch",
            "hold", "mirror", "serve", "crc32", "md5"]


class Tool:
    """The tool under test, always with one private library copy."""

    def __init__(self, library):
        self.library = library

    def arguments(self, *args):
        return [programs.program("zelvik"), "--dll", programs.path_argument(self.library), *args]

    def run(self, *args, expect=0, open_files=None, input=None):
        result = programs.run(*self.arguments(*args), open_files=open_files, input=input)
        if expect is not None and result.returncode != expect:
            raise AssertionError(f"zelvik {' '.join(map(str, args))} exited {result.returncode}, not {expect}\n"
                                 f"stdout: {result.stdout[:2000]!r}\nstderr: {result.stderr!r}")
        return result

    def out(self, *args, expect=0, input=None):
        return self.run(*args, expect=expect, input=input).stdout.decode("utf-8", "replace")

    def err(self, *args, expect=1, input=None):
        return self.run(*args, expect=expect, input=input).stderr.decode("utf-8", "replace")

    def json_lines(self, *args, expect=0):
        output = self.run(*args, "--json", expect=expect).stdout
        output.decode("ascii")  # pure ASCII, whatever the bytes are
        return [json.loads(line) for line in output.decode().splitlines()]

    def start(self, *args):
        return programs.start(*self.arguments(*args))

    @contextlib.contextmanager
    def held(self, name, *options):
        """`zelvik hold NAME` in the background while the block runs, its
        first line read (holder.first_line). The block may kill it."""
        holder = self.start("hold", name, *options)
        try:
            holder.first_line = holder.stdout.readline().decode()
            if not holder.first_line.startswith("holding channel"):
                raise AssertionError(f"hold said {holder.first_line!r}, stderr {holder.stderr.read()!r}")
            yield holder
        finally:
            holder.ended_with = interrupt(holder)
            holder.stdout.close()
            holder.stderr.close()

    def channel_rows(self, *names):
        """`channels --json`, the rows of these channels only, by name."""
        return {row["channel"]: row for row in self.json_lines("channels") if row["channel"] in names}


def area_header():
    """The bytes of a channel's area header, which pairs cannot use: the
    packed area's 8 on Windows, the spaced area's 24 on Linux."""
    return 8 if programs.wine else 24


def text_bytes(row, field):
    """The bytes of a JSON text field: its _hex twin when there is one."""
    if field + "_hex" in row:
        return bytes.fromhex(row[field + "_hex"])
    return row[field].encode()


def json_text(field, data):
    """A JSON text field as the tool writes it, for files the tests make."""
    try:
        return {field: data.decode()}
    except UnicodeDecodeError:
        return {field: data.decode(errors="replace"), field + "_hex": data.hex()}


def pair_lines(pairs):
    return b"".join(json.dumps({**json_text("key", k), **json_text("value", v)}).encode() + b"\n" for k, v in pairs)


def display_width(text):
    """Columns on a terminal: two for wide characters, none for marks."""
    def columns(character):
        if unicodedata.category(character) in ("Mn", "Me") or character in "\u200c\u200d":
            return 0
        return 2 if unicodedata.east_asian_width(character) in "WF" else 1
    return sum(columns(c) for c in text)


class Terminal:
    """A tmux pane of a fixed size, on a server of its own, running one
    command as a person would in a terminal."""

    def __init__(self, command, columns=100, rows=30):
        if shutil.which("tmux") is None:
            raise AssertionError("tmux is missing: scripts/install-deps installs it")
        self.socket = unique_name("zelvik-test")
        self.tmux("new-session", "-d", "-x", str(columns), "-y", str(rows), "-s", "main",
                  "sh", "-c", shlex.join(command) + "; echo '[ended]'; sleep 600")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args], check=True, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=30).stdout.decode("utf-8", "replace")

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "main").splitlines()

    def wait_for(self, condition, what):
        return eventually(lambda: condition(self.screen()), what=what)

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True, stdin=subprocess.DEVNULL)


@contextlib.contextmanager
def terminal(command, **size):
    pane = Terminal(command, **size)
    try:
        yield pane
    finally:
        pane.close()


class ToolTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory, library = programs.private_library()
        cls.tool = Tool(library)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.directory, ignore_errors=True)

    def file(self, name, data):
        path = os.path.join(self.directory, name)
        with open(path, "wb") as out:
            out.write(data)
        return path

    def dumped(self, name):
        return [(text_bytes(row, "key"), text_bytes(row, "value")) for row in self.tool.json_lines("dump", name)]

    def native_only(self, why):
        if programs.wine:
            self.skipTest(why)


class PairCommands(ToolTestCase):
    def test_set_get_exists_count_delete_wipe_on_a_held_channel(self):
        tool, name = self.tool, unique_name("pairs")
        with tool.held(name):
            result = tool.run("set", name, "rate", "1,25")
            self.assertEqual(result.stderr, b"", "a held channel needs no note")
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

    def test_words_with_dashes_are_keys_and_values(self):
        tool, name = self.tool, unique_name("dashes")
        with tool.held(name):
            tool.run("set", name, "--", "flag", "--verbose")
            self.assertEqual(tool.out("get", name, "flag"), "--verbose\n")
            self.assertEqual(tool.out("get", name, "--", "flag"), "--verbose\n")
            tool.run("set", name, "-offset", "-5")  # a single dash starts no option
            self.assertEqual(tool.out("get", name, "-offset"), "-5\n")
            tool.run("set", name, "--", "help", "-h")
            self.assertEqual(tool.out("get", name, "--", "help"), "-h\n")

    def test_set_on_a_channel_nobody_holds_says_the_pair_vanishes_and_points_to_hold(self):
        tool, name = self.tool, unique_name("lonely")
        note = tool.err("set", name, "k", "v", expect=0)
        self.assertIn("vanishes when this", note)
        self.assertIn(f"zelvik hold {name}", note)
        self.assertNotIn("ghost", note, "no process left a registration behind")
        # ... and so it did: nothing holds the channel now.
        self.assertIn(f'no process holds channel "{name}" open', tool.err("get", name, "k"))
        self.assertIn("no process holds channel", tool.err("count", name))

    def test_exists_exits_like_grep(self):
        tool, name = self.tool, unique_name("exists")
        with tool.held(name):
            tool.run("set", name, "here", "1")
            cases = [
                (["exists", name, "here"], 0, "yes\n"),
                (["exists", name, "absent"], 1, "no\n"),
                (["exists", unique_name("nobody-holds"), "here"], 2, ""),
                (["exists", "", "here"], 2, ""),
                (["exists", "n" * 64, "here"], 2, ""),
                (["exists", name], 2, ""),
                (["exists", name, "here", "--bogus"], 2, ""),
            ]
            for args, status, printed in cases:
                with self.subTest(args=args):
                    self.assertEqual(tool.out(*args, expect=status), printed)
        missing = programs.run(programs.program("zelvik"), "--dll",
                               programs.path_argument(os.path.join(self.directory, "missing", "zelvik.lib")),
                               "exists", name, "here")
        self.assertEqual(missing.returncode, 2, missing.stderr)

    def test_incr_adds_and_prints_the_sum_and_refuses_what_is_no_whole_number(self):
        tool, name = self.tool, unique_name("incr")
        with tool.held(name):
            self.assertEqual(tool.out("incr", name, "jobs"), "1\n")
            self.assertEqual(tool.out("incr", name, "jobs", "41"), "42\n")
            self.assertEqual(tool.out("incr", name, "jobs", "-50"), "-8\n")
            self.assertEqual(tool.json_lines("incr", name, "jobs", "+8"),
                             [{"channel": name, "key": "jobs", "value": 0}])
            tool.run("set", name, "rate", "1,25")
            self.assertIn('the value of "rate" is not a whole number', tool.err("incr", name, "rate"))
            tool.run("set", name, "top", str(2**63 - 1))
            self.assertIn("outside the 64-bit range", tool.err("incr", name, "top"))
            self.assertEqual(tool.out("get", name, "rate"), "1,25\n")
            self.assertEqual(tool.out("get", name, "top"), f"{2**63 - 1}\n")
            self.assertIn("DELTA takes a whole number", tool.err("incr", name, "jobs", "1.5", expect=2))

    def test_a_conditional_set_exits_like_exists(self):
        tool, name = self.tool, unique_name("ifset")
        with tool.held(name):
            cases = [
                (["set", name, "owner", "me", "--if-absent"], 0, "me"),
                (["set", name, "owner", "you", "--if-absent"], 1, "me"),
                (["set", name, "owner", "you", "--if-equal", "someone"], 1, "me"),
                (["set", name, "owner", "you", "--if-equal", "me"], 0, "you"),
                (["set", name, "owner", "x", "--if-equal", "you", "--if-absent"], 2, "you"),
                (["set", "", "owner", "x", "--if-absent"], 2, "you"),
            ]
            for args, status, after in cases:
                with self.subTest(args=args):
                    tool.run(*args, expect=status)
                    self.assertEqual(tool.out("get", name, "owner"), after + "\n")
            self.assertEqual(tool.json_lines("set", name, "owner", "me", "--if-equal", "nobody", expect=1),
                             [{"channel": name, "key": "owner", "stored": False}])
            self.assertEqual(tool.json_lines("set", name, "plain", "v"),
                             [{"channel": name, "key": "plain", "stored": True}])

    def test_values_come_whole_from_standard_input_and_files(self):
        """Every byte but zero, non-UTF-8 ones too, and a megabyte: more than
        any command line carries."""
        tool, name = self.tool, unique_name("values")
        odd = bytes(range(1, 256)) + b"\r\n\r\n"
        big = (bytes(range(1, 256)) * 4200)[:1 << 20]
        with tool.held(name, "--size", "4"):
            tool.run("set", name, "odd", "-", input=odd)
            self.assertEqual(tool.run("get", "--raw", name, "odd").stdout, odd)
            self.assertEqual(tool.run("get", name, "odd").stdout, odd + b"\n", "get adds a newline")
            path = self.file("big.bin", big)
            tool.run("set", name, "big", "--file", programs.path_argument(path))
            raw = tool.run("get", name, "big", "--raw").stdout
            self.assertEqual(len(raw), len(big))
            self.assertEqual(raw, big)
            # The round trip through a file, by the same two commands.
            out = self.file("out.bin", b"")
            with open(out, "wb") as sink:
                subprocess.run(programs.command(*tool.arguments("get", "--raw", name, "odd")), stdout=sink,
                               stdin=subprocess.DEVNULL, check=True, timeout=60)
            tool.run("set", name, "copy", "--file", programs.path_argument(out))
            self.assertEqual(tool.run("get", "--raw", name, "copy").stdout, odd)

            tool.run("set", name, "kept", "old")
            zero = self.file("zero.bin", b"abc\0def")
            message = tool.err("set", name, "kept", "--file", programs.path_argument(zero))
            self.assertIn("holds a zero byte (at offset 3), which no channel can store", message)
            self.assertIn("holds a zero byte", tool.err("set", name, "kept", "-", input=b"\0"))
            self.assertIn("cannot open", tool.err("set", name, "kept", "--file",
                                                  programs.path_argument(os.path.join(self.directory, "none"))))
            self.assertEqual(tool.out("get", name, "kept"), "old\n", "a refused value changes nothing")


class JsonOutput(ToolTestCase):
    """One schema: JSON Lines, and a field means the same wherever it is."""

    def test_every_command_that_prints_data_speaks_json_with_the_documented_fields(self):
        tool, name = self.tool, unique_name("schema")
        with tool.held(name, "--size", "3") as holder:
            tool.run("set", name, "alpha", "12345")
            tool.run("set", name, "b", "")
            [get] = tool.json_lines("get", name, "alpha")
            [count] = tool.json_lines("count", name)
            [yes] = tool.json_lines("exists", name, "alpha")
            [no] = tool.json_lines("exists", name, "beta", expect=1)
            [check] = tool.json_lines("check", name)
            dump = tool.json_lines("dump", name)
            row = tool.channel_rows(name)[name]
        self.assertEqual(list(get), ["channel", "key", "value", "age_ms"])
        self.assertEqual((get["channel"], get["key"], get["value"]), (name, "alpha", "12345"))
        self.assertTrue(0 <= get["age_ms"] < 60000)
        self.assertEqual(count, {"channel": name, "pairs": 2})
        self.assertEqual(yes, {"channel": name, "key": "alpha", "exists": True})
        self.assertEqual(no, {"channel": name, "key": "beta", "exists": False})
        self.assertEqual([list(line) for line in dump], [["position", "key", "value", "age_ms"]] * 2)
        self.assertEqual(list(check), ["channel", "whole", "pairs", "used_bytes", "freed_bytes", "free_bytes",
                                       "size_bytes", "whole_pairs",
                                       "whole_bytes", "older_pairs", "older_bytes", "problems", "unlisted_problems",
                                       "index_problem"])
        self.assertEqual(list(row), ["channel", "state", "pairs", "used_bytes", "free_bytes", "capacity_bytes",
                                     "size_bytes", "holders", "indexed"])
        # Where channels keep an index of their keys it agrees, and reads use it.
        self.assertEqual((check["index_problem"], row["indexed"]), (None, None) if programs.wine else ("", True))

        # The bytes are counted one way everywhere: 20 a pair besides its
        # key and value, the area's header in neither used nor free.
        used = (20 + 5 + 5) + (20 + 1 + 0)
        self.assertEqual((check["whole"], check["pairs"], check["used_bytes"], check["size_bytes"]),
                         (True, 2, used, 3 << 20))
        self.assertEqual((row["state"], row["pairs"], row["used_bytes"], row["size_bytes"]),
                         ("held", 2, used, 3 << 20))
        self.assertEqual(row["capacity_bytes"], row["size_bytes"] - area_header())
        self.assertEqual(row["used_bytes"] + row["free_bytes"], row["capacity_bytes"])
        self.assertEqual((check["freed_bytes"], check["free_bytes"]), (0, row["free_bytes"]))
        if programs.wine:
            self.assertIsNone(row["holders"], "Windows cannot tell who holds a mapping")
        else:
            self.assertEqual(row["holders"], [holder.pid])

    def test_the_room_a_change_left_counts_as_free_in_channels_and_check(self):
        # On Linux a value of another length is written anew at the end and
        # leaves a hole, which a new pair can use once it is given back.
        if programs.wine:
            self.skipTest("Windows moves the pairs behind a change and leaves no holes")
        tool, name = self.tool, unique_name("holes")
        with tool.held(name):
            tool.run("set", name, "alpha", "12345")
            tool.run("set", name, "b", "")
            tool.run("set", name, "alpha", "123")
            check = tool.json_lines("check", name)[0]
            row = tool.channel_rows(name)[name]
        self.assertEqual(check["freed_bytes"], 20 + 5 + 5)
        self.assertEqual(check["used_bytes"], (20 + 5 + 5) + (20 + 1) + (20 + 5 + 3))
        self.assertEqual(row["used_bytes"], check["used_bytes"] - check["freed_bytes"])
        self.assertEqual(row["free_bytes"], check["free_bytes"])

    def test_check_repair_reports_what_it_did_in_json(self):
        tool, name = self.tool, unique_name("repair")
        with tool.held(name):
            tool.run("set", name, "k", "v")
            [line] = tool.json_lines("check", name, "--repair")
        self.assertTrue(line["whole"])
        self.assertEqual((line["repaired"], line["zeroed_bytes"]), (False, 0))

    def test_text_that_is_not_utf8_comes_with_its_exact_bytes(self):
        self.native_only("Wine turns command-line bytes into the ANSI code page")
        tool, name = self.tool, unique_name("bytes")
        with tool.held(name):
            # Command-line words are bytes on Linux; surrogateescape hands them over as they are.
            tool.run("set", name, os.fsdecode(b"k\xff"), os.fsdecode(b"\xc3(\x80ok"))
            [row] = tool.json_lines("dump", name)
            [get] = tool.json_lines("get", name, os.fsdecode(b"k\xff"))
            table = tool.out("dump", name)
        for line in (row, get):
            self.assertEqual(line["key"], "k\ufffd")
            self.assertEqual(bytes.fromhex(line["key_hex"]), b"k\xff")
            self.assertEqual(bytes.fromhex(line["value_hex"]), b"\xc3(\x80ok")
        self.assertIn("k\\xff", table)
        self.assertIn("\\xc3(\\x80ok", table)


class Listing(ToolTestCase):
    def pairs(self):
        pairs = [("rate", "1,25"), ("tab\tkey", "line one\nline two"), ("bell", "ring\x07"),
                 ("empty", ""), ("quote\"and\\slash", "{\"json\": true}"), ("long", "x" * 200)]
        if not programs.wine:  # Wine turns command-line bytes into the ANSI code page
            pairs += [("grüße", "naïve café"), ("emoji", "\U0001F600"), ("日本語", "e\u0301te\u0301")]
        return pairs

    def fill(self, name):
        for key, value in self.pairs():
            self.tool.run("set", name, key, value)

    def test_dump_json_lines_parse_back_to_the_stored_bytes(self):
        tool, name = self.tool, unique_name("json")
        with tool.held(name):
            self.fill(name)
            rows = tool.json_lines("dump", name)
        self.assertEqual([(row["key"], row["value"]) for row in rows], self.pairs())
        self.assertEqual([row["position"] for row in rows], list(range(len(rows))))
        for row in rows:
            self.assertTrue(0 <= row["age_ms"] < 60000, row)
            self.assertNotIn("key_hex", row)
            self.assertNotIn("value_hex", row)

    def test_dump_table_off_a_terminal_is_whole_aligned_and_escaped(self):
        tool, name = self.tool, unique_name("table")
        with tool.held(name):
            self.fill(name)
            table = tool.out("dump", name)
        lines = table.splitlines()
        self.assertEqual(re.split(r"\s{2,}", lines[0].strip()), ["POS", "KEY", "VALUE", "AGE MS"])
        self.assertEqual(len(lines), 1 + len(self.pairs()))
        self.assertNotRegex(table, "[\x00-\x09\x0b-\x1f\x7f]", "no control byte reaches the terminal")
        # Columns start where their titles start, in display columns; the
        # last column is right-aligned, so every line is equally wide.
        self.assertEqual({display_width(line) for line in lines}, {display_width(lines[0])}, table)
        key_column, value_column = lines[0].index("KEY"), lines[0].index("VALUE")
        for line, (key, value) in zip(lines[1:], self.pairs()):
            if display_width(key) == len(key):
                self.assertRegex(line[key_column - 2:key_column + 1], "^  [^ ]$", line)
                if value and display_width(line[:value_column]) == value_column:
                    self.assertRegex(line[value_column - 2:value_column + 1], "^  [^ ]$", line)
        self.assertIn("tab\\tkey", table)
        self.assertIn("line one\\nline two", table)
        self.assertIn("ring\\x07", table)
        self.assertIn("quote\"and\\\\slash", table)
        self.assertIn("x" * 200, table, "off a terminal nothing is cut")
        self.assertNotIn("...", table)

    def test_characters_that_would_disguise_a_key_are_escaped(self):
        """Bidirectional overrides and isolates reorder what follows them,
        separators break the line, invisible characters make two keys look
        alike. Loaded from a file, so that Wine gets the bytes too."""
        tool, name = self.tool, unique_name("disguise")
        disguises = {"\u202e": "\\u202e", "\u202a": "\\u202a", "\u2066": "\\u2066", "\u2069": "\\u2069",
                     "\u2028": "\\u2028", "\u2029": "\\u2029", "\u200b": "\\u200b", "\ufeff": "\\ufeff",
                     "\u200f": "\\u200f", "\x1b": "\\x1b", "\u0085": "\\xc2\\x85", "\U000e0041": "\\U000e0041"}
        pairs = [(f"key{c}name".encode(), f"value{c}".encode()) for c in disguises]
        with tool.held(name):
            tool.run("load", name, programs.path_argument(self.file("disguise.jsonl", pair_lines(pairs))))
            table = tool.out("dump", name)
            error = tool.err("get", name, "missing")
        for character, escape in disguises.items():
            with self.subTest(escape=escape):
                self.assertNotIn(character, table)
                self.assertIn(f"key{escape}name", table)
                self.assertIn(f"value{escape}", table)
        self.assertEqual(self.dumped_after_load(pairs, name + "-again"), pairs)
        self.assertNotIn("\u202e", error)

    def dumped_after_load(self, pairs, name):
        with self.tool.held(name):
            self.tool.run("load", name, input=pair_lines(pairs))
            return self.dumped(name)

    def test_channels_shows_state_room_and_holders(self):
        tool, first, second = self.tool, unique_name("first"), unique_name("second")
        with tool.held(first, "--size", "3") as holder, tool.held(second):
            tool.run("set", first, "alpha", "12345")
            tool.run("set", first, "b", "")
            table = tool.out("channels")
            names = tool.out("channels", "--names").splitlines()
        lines = table.splitlines()
        titles = re.split(r"\s{2,}", lines[0].strip())
        self.assertEqual(titles[:6], ["NAME", "STATE", "PAIRS", "USED", "FREE", "CAPACITY"])
        self.assertEqual(titles[6:], [] if programs.wine else ["HOLDERS"])
        rows = {cells[0]: cells for cells in (re.split(r"\s{2,}", line.strip()) for line in lines[1:])}
        capacity, empty_capacity = (3 << 20) - area_header(), (2 << 20) - area_header()
        used = (20 + 5 + 5) + (20 + 1 + 0)
        self.assertEqual(rows[first][1:6], ["held", "2", str(used), str(capacity - used), str(capacity)])
        self.assertEqual(rows[second][1:6], ["held", "0", "0", str(empty_capacity), str(empty_capacity)])
        if not programs.wine:
            self.assertEqual(rows[first][6], str(holder.pid))
        self.assertIn(first, names)
        self.assertIn(second, names)
        self.assertEqual(tool.channel_rows(first, second), {}, "both holders released their channels")


class Ghosts(ToolTestCase):
    """What a holder killed with SIGKILL leaves: its registration, whose
    count the registry keeps, and no memory. (A second holder keeps the
    library loaded meanwhile, so that the registry itself stays.)"""

    def test_a_killed_holder_leaves_a_ghost_that_fools_no_command_and_can_be_removed(self):
        tool, victim = self.tool, unique_name("victim")
        with tool.held(unique_name("keeper")):
            with tool.held(victim) as holder:
                tool.run("set", victim, "a", "1")
                holder.kill()
            def ghost():
                row = tool.channel_rows(victim).get(victim)
                return row if row and row["state"] == "ghost" else None

            row = eventually(ghost, what="the ghost")
            self.assertEqual({field: row[field] for field in ("pairs", "used_bytes", "holders")},
                             {"pairs": None, "used_bytes": None, "holders": None})
            self.assertRegex(tool.out("channels"), rf"(?m)^{re.escape(victim)}\s+ghost\b")

            note = tool.err("set", victim, "a", "1", expect=0)
            self.assertIn("vanishes when this", note)
            self.assertIn(f"zelvik remove {victim}", note)
            self.assertIn("no process holds channel", tool.err("get", victim, "a"))

            with tool.held(victim, "--size", "8") as again:
                self.assertEqual(again.first_line, f'holding channel "{victim}", made now with 8 MiB\n')
                self.assertEqual(tool.channel_rows(victim)[victim]["size_bytes"], 8 << 20)
                refused = tool.err("remove", victim)
                self.assertIn("is held", refused)
                self.assertIn("--force", refused)
            self.assertEqual(again.ended_with, 0)
            self.assertEqual(tool.channel_rows(victim)[victim]["state"], "ghost", "the held one closed")
            self.assertIn("removed channel", tool.out("remove", victim))
            self.assertEqual(tool.channel_rows(victim), {})
            self.assertIn("does not list channel", tool.err("remove", victim))

    def test_remove_force_takes_a_held_channel_out_of_the_registry_only(self):
        tool, name = self.tool, unique_name("forced")
        with tool.held(name):
            tool.run("set", name, "k", "kept")
            self.assertIn("removed channel", tool.out("remove", name, "--force"))
            self.assertEqual(tool.out("get", name, "k"), "kept\n", "the holder still has its pairs")
            if not programs.wine:
                self.assertEqual(tool.channel_rows(name)[name]["state"], "unregistered")

    def test_hold_ends_cleanly_when_its_terminal_hangs_up(self):
        self.native_only("SIGHUP is a POSIX signal")
        tool, name = self.tool, unique_name("hangup")
        with tool.held(unique_name("keeper")):
            with tool.held(name) as holder:
                holder.send_signal(signal.SIGHUP)
                self.assertEqual(holder.wait(timeout=20), 0)
                self.assertIn(f'released channel "{name}"', holder.stdout.read().decode())
            self.assertEqual(tool.channel_rows(name), {}, "no ghost: the registration went with the close")


class TwoLibraryCopies(ToolTestCase):
    """Two copies of the library file have a registry each, and one memory."""

    def test_a_channel_held_through_another_copy_is_found_by_its_memory(self):
        tool, name = self.tool, unique_name("elsewhere")
        other_directory, other_library = programs.private_library()
        other = Tool(other_library)
        try:
            with other.held(name):
                other.run("set", name, "k", "from the other copy")
                self.assertEqual(tool.out("get", name, "k"), "from the other copy\n")
                self.assertEqual(tool.run("set", name, "k", "from this copy").stderr, b"", "no false note")
                self.assertEqual(other.out("get", name, "k"), "from this copy\n")
                listing = tool.out("channels")
                if programs.wine:
                    self.assertNotIn(name, listing)
                    self.assertIn(f"registry of {programs.path_argument(tool.library)}", listing)
                else:
                    self.assertEqual(tool.channel_rows(name)[name]["state"], "unregistered")
                    self.assertIn("unregistered: held, but not in the registry of", listing)
        finally:
            shutil.rmtree(other_directory, ignore_errors=True)


class HeldLocks(ToolTestCase):
    """No command waits without a word. A process stopped while it holds one
    of the library's locks (SIGSTOP, as Ctrl-Z or a debugger stops one; under
    Wine the holder only holds) keeps the library's calls waiting, as their
    contract says; the tool gives up after --timeout and names the lock and,
    on Linux, the stopped holder. Once the holder goes on (SIGCONT) and lets
    go, the same commands work and nothing was changed meanwhile."""

    TIMEOUT = 1

    def give_up(self, cases, lock, holder):
        """Runs the commands of `cases` (arguments, exit status) under
        --timeout at once, so that the lock, which other runs of the tests on
        the machine may share, is held no longer than one of them takes:
        each fails in time, naming `lock` and its holder."""
        started = time.monotonic()
        running = [(args, status, self.tool.start("--timeout", str(self.TIMEOUT), *args)) for args, status in cases]
        for args, status, command in running:
            with self.subTest(args=args):
                _, error = command.communicate(timeout=60)
                error = error.decode("utf-8", "replace")
                self.assertEqual(command.returncode, status, error)
                self.assertIn(f"waited {self.TIMEOUT} s for another process and gave up", error)
                self.assertIn("--timeout 0 without a limit", error)
                if programs.wine:
                    self.assertIn(f"{lock} is held (the system does not say by which process)", error)
                else:
                    self.assertIn(f"{lock} is held by process {holder.pid}, which is stopped", error)
                    self.assertRegex(error, rf"`kill -CONT [ 0-9]*\b{holder.pid}\b")
        self.assertLess(time.monotonic() - started, self.TIMEOUT + 30, "they gave up in time")

    def test_every_command_on_a_channel_gives_up_on_a_stopped_holder_of_its_data_lock(self):
        tool, name = self.tool, unique_name("stopped")
        lock = f'the data lock of channel "{name}"'
        pairs = programs.path_argument(self.file("pairs.tsv", b"k\tloaded\n"))
        # On Linux the reads (get, exists, and dump and watch, which list by
        # position) take no lock, so a stopped holder keeps them waiting no
        # more than it keeps count; under Wine they take the lock as every
        # program there does.
        reads = [(["get", name, "k"], 1), (["exists", name, "k"], 2), (["dump", name], 1),
                 (["dump", name, "--json"], 1), (["watch", name, "--frames", "1"], 1)]
        cases = [(["set", name, "k", "changed"], 1), (["del", name, "k"], 1), (["wipe", name, ""], 1),
                 (["check", name], 1), (["load", name, pairs], 1), (["channels"], 1), (["channels", "--json"], 1)]
        if programs.wine:
            cases += reads
        with tool.held(name):
            tool.run("set", name, "k", "v")
            with programs.lock_held("data-lock", f"zelvik_{name}_mutex_assoc") as holder:
                self.give_up(cases, lock, holder)
                self.assertEqual(tool.out("count", name), "1\n", "count takes no lock")
                if not programs.wine:
                    for args, _ in reads:
                        tool.run(*args)
                    self.assertEqual(tool.out("get", name, "k"), "v\n")
                patient = tool.start("--timeout", "0", "set", name, "k", "v")
                time.sleep(2)
                self.assertIsNone(patient.poll(), "--timeout 0 waits as the library does")
            # The holder let go: the patient one goes on.
            self.assertEqual(patient.wait(timeout=60), 0)
            self.assertEqual(patient.stdout.read(), b"")
            patient.stdout.close()
            patient.stderr.close()
            self.assertEqual(tool.out("get", name, "k"), "v\n", "no command changed a thing")
            tool.run("set", name, "k", "w")
            self.assertEqual(tool.out("dump", name, "--json").count("\n"), 1)
            tool.run("check", name)

    def test_commands_give_up_on_a_stopped_holder_of_the_registry_lock(self):
        tool, name = self.tool, unique_name("registry")
        with tool.held(name):
            with programs.lock_held("mutex", "zelvik_channels_mutex") as holder:
                self.give_up([(["channels"], 1), (["get", name, "k"], 1), (["set", unique_name("new"), "k", "v"], 1),
                              (["remove", name, "--force"], 1)], "the registry lock", holder)
            self.assertIn(f'no key "k" in channel "{name}"', tool.err("get", name, "k"))
            self.assertEqual(tool.channel_rows(name)[name]["state"], "held")

    def test_loading_waits_for_no_creation_lock_and_commands_give_up_on_one(self):
        """Opening and closing each named object run under its creation lock
        (POSIX): a stopped holder of one keeps the opens and closes of that
        name waiting, but never a program's start."""
        self.native_only("Windows opens its objects under no lock of the library's")
        tool, name = self.tool, unique_name("creation")
        cases = [
            (("creation", "mapping", f"zelvik_{name}_assoc"), ["get", name, "k"],
             f'the lock for opening and closing the memory of channel "{name}"'),
            (("creation", "mutex", f"zelvik_{name}_mutex_assoc"), ["get", name, "k"],
             f'the lock for opening and closing the data lock of channel "{name}"'),
            (("creation", "mutex", "zelvik_channels_mutex"), ["channels"],
             "the lock for opening and closing the registry lock"),
            (("section", tool.library), ["channels"], f"the lock for opening and closing the registry of {tool.library}"),
        ]
        with tool.held(name):
            tool.run("set", name, "k", "v")
            for what, args, lock in cases:
                with self.subTest(lock=lock), programs.lock_held(*what) as holder:
                    self.assertIn("version 4035", tool.out("--version"), "loading waits for no lock")
                    self.give_up([(args, 1)], lock, holder)
            self.assertEqual(tool.out("get", name, "k"), "v\n")

    def test_a_program_ends_at_once_while_the_registry_is_opened_or_closed_elsewhere(self):
        """At its end a process gives up its hold on the registry's memory,
        which it would do under that memory's creation lock: held by a
        stopped process, the end goes on without it."""
        self.native_only("Windows opens its objects under no lock of the library's")
        tool, name = self.tool, unique_name("ending")
        with tool.held(unique_name("keeper")), tool.held(name) as holder:
            with programs.lock_held("section", tool.library):
                self.assertEqual(interrupt(holder), 0)
                self.assertIn(f'released channel "{name}"', holder.stdout.read().decode())
        self.assertEqual(tool.channel_rows(name), {})


class BrokenRegistry(ToolTestCase):
    def test_channels_says_so_and_fails_when_the_registry_cannot_be_had(self):
        """The registry of a library file is a shared memory object named
        after the file; a directory that stands where it goes keeps every
        process from opening it."""
        self.native_only("the registry of zelvik.dll lives in the DLL's own image")
        named = programs.run(programs.program("lock_holder"), "section-path", self.tool.library)
        self.assertEqual(named.returncode, 0, named.stderr)
        squatted = named.stdout.decode().strip()
        os.mkdir(squatted)
        try:
            for args in (["channels"], ["channels", "--json"], ["channels", "--names"]):
                with self.subTest(args=args):
                    result = self.tool.run(*args, expect=1)
                    self.assertEqual(result.stdout, b"", "no list that looks empty")
                    self.assertIn(f"cannot read the registry of channels of {self.tool.library}: the system refused "
                                  "its shared memory or its lock (code -7)", result.stderr.decode())
        finally:
            os.rmdir(squatted)
        self.assertEqual(self.tool.run("channels").returncode, 0)


class NameCaveats(ToolTestCase):
    def test_a_channel_name_ending_in_mutex_is_warned_about_and_collides_on_windows(self):
        """Channel X's data lock is named zelvik_X_mutex_assoc, the name of
        the memory of channel X_mutex; Windows keeps one namespace for both."""
        tool, name = self.tool, unique_name("pair")
        warning = (f'on Windows the memory of channel "{name}_mutex" has the name of the data lock of channel '
                   f'"{name}" (zelvik_{name}_mutex_assoc), so the two cannot be open at once there')
        with tool.held(name):
            # Under Wine the name is taken by the other channel's data lock.
            result = tool.run("set", name + "_mutex", "k", "v", expect=1 if programs.wine else 0)
            self.assertIn(warning, result.stderr.decode())
            self.assertNotIn("_mutex", tool.err("get", name, "k"), "other names come without it")


class DataInAndOut(ToolTestCase):
    PAIRS = [
        (b"plain", b"value"),
        (b"tab\tkey", b"line one\nline two\r\n"),
        (b"control \x01\x7f", b"\x1b[2J\x1b[H"),
        (b"latin-1 \xe9t\xe9", b"\xff\xfe\x80 no UTF-8"),
        ("bidi \u202e and isolate \u2066".encode(), "na\u00efve \u65e5\u672c \U0001F600 e\u0301".encode()),
        (b"-dash", b"-5"),
        (b"{brace", b"}"),
        (b"", b"the empty key"),
        (b"empty value", b""),
        (b"big", (bytes(range(1, 256)) * 4200)[:1 << 20]),
    ]

    def test_a_channel_survives_dump_json_wipe_and_load_byte_for_byte(self):
        tool, name = self.tool, unique_name("round-trip")
        with tool.held(name, "--size", "4"):
            self.assertEqual(tool.out("load", name, programs.path_argument(self.file("in.jsonl", pair_lines(self.PAIRS)))),
                             f'stored {len(self.PAIRS)} pairs in channel "{name}"\n')
            saved = tool.run("dump", name, "--json").stdout
            saved.decode("ascii")
            self.assertEqual(self.dumped(name), self.PAIRS)
            path = self.file("saved.jsonl", saved)
            tool.run("wipe", name, "")
            tool.run("load", name, programs.path_argument(path))
            self.assertEqual(self.dumped(name), self.PAIRS, "the same bytes in the same order")
            tool.run("wipe", name, "")
            tool.run("load", name, "-", input=saved)
            self.assertEqual(self.dumped(name), self.PAIRS)

    def test_plain_lines_of_key_tab_value_load_too(self):
        tool, name = self.tool, unique_name("plain")
        with tool.held(name):
            tool.run("load", name, input=b"rate\t1,25\r\nsplit\ta\tb\n\nempty\t\nlast\tno newline")
            self.assertEqual(self.dumped(name), [(b"rate", b"1,25"), (b"split", b"a\tb"), (b"empty", b""),
                                                 (b"last", b"no newline")])
            self.assertIn("line 1", tool.err("load", name, input=b"{x\t1\n"))
            self.assertEqual(tool.out("load", name, "--plain", input=b"{x\t1\n"), f'stored 1 pair in channel "{name}"\n')
            self.assertEqual(tool.out("get", name, "{x"), "1\n")

    def test_bad_input_is_named_by_its_line_and_stores_nothing(self):
        tool, name = self.tool, unique_name("bad-input")
        good = b'{"key":"a","value":"new"}\n'
        cases = [
            (good + b'{"key":"b"}\n', 'line 2: no string "value"'),
            (good + b"not json\n", "line 2: "),
            (good + b'{"key":"c","value":"x","value_hex":"zz"}\n', 'line 2: "value_hex" is not a string of hexadecimal'),
            (good + b'{"key":"c","value":"x\\u0000y"}\n', "line 2: a zero byte"),
            (good + b'["key","value"]\n', "line 2: not a JSON object"),
            (good + b'{"key":"c","value":"\xff"}\n', "line 2: "),
            (b"a\tnew\nno tab here\n", "line 2: no tab between a key and a value"),
        ]
        with tool.held(name):
            tool.run("set", name, "a", "old")
            for data, message in cases:
                with self.subTest(data=data):
                    error = tool.err("load", name, input=data)
                    self.assertIn(f"standard input, {message}", error)
                    self.assertIn("nothing was stored", error)
                    self.assertNotRegex(error.rstrip("\r\n"), "[\x00-\x09\x0b-\x1f\x7f\x80-\xff]",
                                        "the message is safe to show")
                    self.assertEqual(self.dumped(name), [(b"a", b"old")])
            self.assertIn("cannot open", tool.err("load", name, programs.path_argument(os.path.join(self.directory, "none"))))

    def test_a_load_that_overfills_the_channel_says_how_far_it_got(self):
        tool, name = self.tool, unique_name("full")
        half = b"v" * ((1 << 20) - 100)
        with tool.held(name):
            error = tool.err("load", name, input=pair_lines([(b"one", half), (b"two", half), (b"three", half)]))
            self.assertIn(f'storing "three" failed: channel "{name}" is full', error)
            self.assertIn("stored before it: 2 pairs", error)


class InATerminal(ToolTestCase):
    """watch and dump on a real terminal: a tmux pane, read back as a person
    would see it."""

    def setUp(self):
        self.native_only("the tests drive the native tool in tmux")

    @staticmethod
    def rows(screen, key):
        """The cells of the rows of `key` on the screen."""
        return [line.split() for line in screen if re.search(rf"\s{re.escape(key)}\s", f" {line} ")]

    def test_watch_redraws_each_line_whole_when_it_gets_shorter(self):
        """A frame drawn over a wider one: the value column narrows from ten
        characters to five, the ages shrink from four digits to a few."""
        tool, name = self.tool, unique_name("watched")
        with tool.held(name):
            tool.run("set", name, "moving", "1234567890")
            with terminal(tool.arguments("watch", name, "--interval", "100"), columns=100) as pane:
                pane.wait_for(lambda screen: any("1234567890" in line for line in screen), "the first value")
                self.assertTrue(any("1 pair," in line for line in pane.screen()), "one pair is one pair")
                eventually(lambda: any(int(cells[-1]) >= 1000 for cells in self.rows(pane.screen(), "moving")),
                           what="an age of four digits")
                tool.run("set", name, "moving", "7")
                changed = time.monotonic()

                def frame_shows(marked):
                    screen = pane.screen()
                    rows = self.rows(screen, "moving")
                    return rows and rows[0][2 - (not marked):4 - (not marked)] == ["moving", "7"] and \
                        (rows[0][0] == "*") == marked and screen

                for marked in (True, False):
                    with self.subTest(marked=marked):
                        screen = eventually(lambda: frame_shows(marked), what="the frame")
                        elapsed_ms = (time.monotonic() - changed) * 1000
                        [cells] = self.rows(screen, "moving")
                        titles = next(line for line in screen if "KEY" in line).split()
                        self.assertEqual(titles, ["POS", "KEY", "VALUE", "AGE", "MS"], screen)
                        self.assertEqual(cells[:-1], (["*"] if marked else []) + ["0", "moving", "7"], screen)
                        self.assertLessEqual(int(cells[-1]), elapsed_ms + 200, f"no digits left over: {screen}")

    def test_watch_and_dump_fit_the_terminal_and_measure_wide_characters(self):
        tool, name = self.tool, unique_name("wide")
        pairs = [("日本語", "wide " * 30), ("e\u0301te\u0301", "combining"), ("emoji", "\U0001F600\U0001F600 " * 20),
                 ("plain", "p" * 200)]
        with tool.held(name):
            for key, value in pairs:
                tool.run("set", name, key, value)
            for command in (["dump", name], ["watch", name, "--frames", "1"]):
                with self.subTest(command=command[0]), terminal(tool.arguments(*command), columns=70) as pane:
                    screen = pane.wait_for(lambda s: "[ended]" in s and s, "the end of the command")
                    table = [line for line in screen[:screen.index("[ended]")] if line.strip()]
                    table = table[table.index(next(line for line in table if "KEY" in line)):]
                    self.assertEqual(len(table), 1 + len(pairs), screen)
                    widths = {display_width(line) for line in table}
                    self.assertEqual(len(widths), 1, f"every row ends in the AGE MS column: {table}")
                    self.assertLessEqual(widths.pop(), 70, "no line wraps")
                    self.assertTrue(all("..." in line for line in table if "plain" in line or "emoji" in line))
                    self.assertTrue(any("日本語" in line for line in table))
                    self.assertTrue(any("e\u0301te\u0301" in line for line in table))


class Help(ToolTestCase):
    def test_every_command_has_help_and_the_overview_names_them_all(self):
        overview = self.tool.out("--help")
        for line in ("--dll PATH", "--timeout SECONDS", "Exit status: 0", "zelvik hold CHANNEL", "-h, --help"):
            self.assertIn(line, overview)
        commands = re.findall(r"^  (\w+) ", overview.split("commands:")[1].split("options:")[0], re.M)
        self.assertEqual(commands, COMMANDS)
        for command in commands:
            with self.subTest(command=command):
                text = self.tool.out(command, "--help")
                self.assertTrue(text.startswith(f"usage: zelvik {command}"))
                self.assertEqual(self.tool.out("help", command), text)
                self.assertEqual(self.tool.out(command, "-h"), text)
        self.assertEqual(self.tool.out("-h"), overview)
        self.assertEqual(self.tool.out("help"), overview)
        self.assertIn("zelvik.dll beside zelvik.exe" if programs.wine else "libzelvik.so", overview)

    def test_a_command_built_without_its_library_is_listed_and_says_why(self):
        if not programs.wine:
            self.skipTest("the Linux tool has every command")
        overview = self.tool.out("--help")
        for command, library in (("mirror", "hiredis"), ("serve", "cpp-httplib")):
            with self.subTest(command=command):
                self.assertRegex(overview, rf"\n  {command} \.\.\. +not built into this tool")
                self.assertIn(f"built without `zelvik {command}`: it needs {library}", self.tool.out(command, "--help"))
                # Whatever it is given, it answers why it is missing, and fails.
                self.assertIn(f"`zelvik {command}` is not built into this tool: it needs {library}",
                              self.tool.err(command, "c", "--redis", "redis://x", "extra"))

    def test_version_names_the_tool_and_the_library_it_loaded(self):
        version = self.tool.out("--version")
        self.assertRegex(version, r"^zelvik \d+\.\d+\.\d+\.\d+\n")
        self.assertIn(f"{programs.library_file}, version 4035", version)

    def test_failures_and_wrong_usage_are_told_in_words_with_their_exit_status(self):
        cases = [
            (["get", "n" * 64, "k"], 1, "channel name too long: at most 63 bytes (code -6)"),
            (["get", "", "k"], 1, "channel name is empty (code -6)"),
            (["remove", ""], 1, "channel name is empty (code -6)"),
            (["frobnicate"], 2, "unknown command 'frobnicate'"),
            (["help", "frobnicate"], 2, "unknown command 'frobnicate'"),
            ([], 2, "no command given"),
            (["get", "only-a-channel"], 2, "too few arguments for zelvik get"),
            (["count", "a", "b"], 2, "too many arguments for zelvik count"),
            (["load"], 2, "too few arguments for zelvik load"),
            (["dump", "c", "--bogus"], 2, "unknown option --bogus for zelvik dump"),
            (["watch", "c", "--interval", "soon"], 2, "--interval takes a whole number from 10 to 3600000"),
            (["hold", "c", "--size", "21"], 2, "--size takes a whole number from 2 to 20"),
            (["hold", "c", "--size"], 2, "--size needs a value"),
            (["dump", "c", "--json=yes"], 2, "--json takes no value"),
            (["set", "c", "k"], 2, "no value given: VALUE, - for standard input, or --file PATH"),
            (["set", "c", "k", "v", "--file", "f"], 2, "give either VALUE or --file PATH, not both"),
            (["set", "c", "k", "--file"], 2, "--file needs a value"),
            (["get", "c", "k", "--raw", "--json"], 2, "--raw and --json exclude each other"),
            (["--timeout", "-1", "get", "c", "k"], 2, "--timeout takes a whole number from 0 to 86400, not '-1'"),
            (["get", "c", "k", "--timeout"], 2, "--timeout needs a value"),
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

    def test_counts_agree_in_number(self):
        tool, name = self.tool, unique_name("one")
        with tool.held(name):
            self.assertEqual(tool.out("load", name, input=b"k\tv\n"), f'stored 1 pair in channel "{name}"\n')
            self.assertIn(": 1 pair, every", tool.out("watch", name, "--frames", "1"))
            self.assertIn("whole: 1 record in 22 used bytes", tool.out("check", name))


class Installed(ToolTestCase):
    """The man page and the bash completion, installed with the tool and
    used as a person uses them."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.prefix = None
        if not programs.wine:
            cls.prefix = os.path.join(cls.directory, "prefix")
            subprocess.run(["cmake", "--install", programs.build_dir, "--prefix", cls.prefix], check=True,
                           capture_output=True, stdin=subprocess.DEVNULL, timeout=120)

    def setUp(self):
        self.native_only("the man page and the completion are installed on Linux")

    def command_help(self, command):
        return self.tool.out(command, "--help")

    def options_of(self, command):
        return re.findall(r"^  (--[\w-]+)", self.command_help(command).split("options:\n")[-1], re.M) \
            if "\noptions:\n" in self.command_help(command) else []

    def test_the_man_page_renders_cleanly_and_describes_every_command_and_option(self):
        page = os.path.join(self.prefix, "share", "man", "man1", "zelvik.1")
        rendered = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, stdin=subprocess.DEVNULL,
                                  env={**os.environ, "MANWIDTH": "100", "MAN_KEEP_FORMATTING": ""}, timeout=60)
        self.assertEqual(rendered.returncode, 0)
        self.assertEqual(rendered.stderr, b"", "groff has no warning")
        text = re.sub(r".\x08", "", rendered.stdout.decode())
        commands = text.split("\nCOMMANDS\n")[1].split("\nOPTIONS\n")[0]
        # A command's heading line, and the lines it wraps onto when it is
        # longer than the page.
        heads, head = {}, None
        for line in commands.splitlines():
            if not re.match(r"^ {7}\S", line):
                head = None
            elif head is None:
                head = line.split()[0]
                heads[head] = line
            else:
                heads[head] += " " + line.strip()
        self.assertEqual(list(heads), COMMANDS)
        for command in COMMANDS:
            with self.subTest(command=command):
                for option in self.options_of(command):
                    self.assertIn(option, heads[command])
        for option in ("--dll", "--timeout", "--help", "--version", "-h"):
            self.assertIn(option, text.split("\nOPTIONS\n")[1])
        self.assertRegex(text, r"zelvik \d+\.\d+\.\d+\.\d+")

    def complete(self, *words):
        """What the installed completion offers for the line typed so far,
        typed in a directory of the test's own."""
        script = os.path.join(self.prefix, "share", "bash-completion", "completions", "zelvik")
        line = [os.path.abspath(programs.program("zelvik")), "--dll", self.tool.library, *words]
        code = (f"source {shlex.quote(script)}; COMP_WORDS=({shlex.join(line)}); "
                "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _zelvik; printf '%s\\n' \"${COMPREPLY[@]}\"")
        # The completion gives the channel listing a second or two; an
        # instrumented tool on a busy machine may need longer.
        environment = dict(os.environ, ZELVIK_COMPLETION_TIMEOUT="30")
        result = subprocess.run(["bash", "-c", code], capture_output=True, stdin=subprocess.DEVNULL, timeout=60,
                                cwd=self.directory, env=environment)
        self.assertEqual(result.stderr, b"")
        return [word for word in result.stdout.decode().splitlines() if word]

    def test_bash_completes_commands_options_and_channel_names(self):
        self.assertEqual(self.complete(""), COMMANDS + ["help"])
        self.assertEqual(self.complete("ch"), ["channels", "check"])
        self.assertEqual(self.complete("help", "wa"), ["watch"])
        for command in COMMANDS:
            with self.subTest(command=command):
                self.assertEqual(sorted(self.complete(command, "--")),
                                 sorted(self.options_of(command) + ["--help", "--dll", "--timeout"]))
        name = unique_name("complete me")
        with self.tool.held(name):
            self.assertIn(name, self.complete("get", ""))
            self.assertEqual(self.complete("dump", name[:-2]), [name])
            self.assertEqual(self.complete("get", name, ""), [], "a key is no channel")
            self.assertEqual(self.complete("crc32", ""), [])
        self.file("saved.jsonl", b"")
        self.assertIn("saved.jsonl", self.complete("load", name, "sa"))
        self.assertIn("saved.jsonl", self.complete("set", name, "k", "--file", "sa"))


class Check(ToolTestCase):
    def test_memory_or_a_lock_the_tool_cannot_reach_is_named_with_the_reason(self):
        """The tool opens the channel through the library and then its memory
        and its data lock once more, each open taking a file or two. Run with
        a limit on open files that grows one at a time, the check fails first
        in the library, then at the memory, then at the lock, and at last it
        runs."""
        self.native_only("Wine sets no limit on a program's open files")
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

    def test_an_index_of_another_size_is_named_as_such(self):
        """What a channel of a build with another index layout shows: its
        index object is not the size this build makes for the memory."""
        self.native_only("the keys have an index on Linux only")
        tool, name = self.tool, unique_name("othersize")
        with tool.held(name):
            # In the user's own directory when the user has a key, else in
            # /dev/shm itself.
            object_name = f"zelvik.{os.getuid()}.m.zelvik_{name}_index"
            index = next(iter(glob.glob(f"/dev/shm/zelvik.{os.getuid()}.*/objects/{object_name}") +
                              glob.glob(f"/dev/shm/{object_name}")))
            size = os.path.getsize(index)
            os.truncate(index, size + 4096)
            try:
                error = tool.err("channels", expect=1)
            finally:
                os.truncate(index, size)  # other tests list every channel too
        self.assertIn(f'cannot reach the index of channel "{name}": it was made for memory of another size', error)


class LiveCommands(ToolTestCase):
    def test_hold_keeps_a_channel_until_ctrl_c_and_then_releases_it(self):
        tool, name = self.tool, unique_name("hold")
        with tool.held(name, "--size", "3") as holder:
            self.assertIn("made now with 3 MiB", holder.first_line)
            tool.run("set", name, "k", "kept")
            self.assertEqual(tool.out("get", name, "k"), "kept\n")
            with tool.held(name, "--size", "5") as second:
                self.assertEqual(second.first_line, f'holding channel "{name}", which was open already with 3 MiB '
                                                    "(the size it was made with)\n")
            self.assertEqual(second.ended_with, 0)
            self.assertEqual(interrupt(holder), 0)
            self.assertIn(f'released channel "{name}"', holder.stdout.read().decode())
        self.assertIn("no process holds channel", tool.err("get", name, "k"))

    def test_watch_off_a_terminal_prints_frames_and_marks_the_values_that_changed(self):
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
        self.assertNotIn("\x1b", output.decode(), "no terminal, no escape sequences")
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
