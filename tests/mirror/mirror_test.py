"""`zelvik mirror` end to end: channels of one name on two stand-in machines,
kept in step through a Redis server of the test's own.

    mirror_test.py --build DIR [unittest arguments: a class to run]

A machine is a mount namespace with a private tmpfs on /dev/shm, where the
library keeps a channel's memory: the two channels of one name are really
apart, and only the mirrors bring them together. Every program of a machine
runs in its namespace through nsenter. Making a namespace takes root; where
it cannot be made the tests that need two machines are skipped, and say so.

Each test class starts its own redis-server on a free loopback port, with no
configuration file of the system's, and stops it; HostileServer's servers
are small fakes of the test's own, which answer slowly, too much or in
another shape than asked. Figures (latency,
throughput) are printed as lines that start with "figure:"; docs/MIRROR.md
quotes them."""
import contextlib
import glob
import json
import os
import queue
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from programs import from_command_line  # noqa: E402

import redis  # noqa: E402  (Debian's python3-redis: the tests' own view of the server)

programs = None  # set from the command line
CHANNEL = "readings"
HASH = "zelvik:" + CHANNEL


def eventually(condition, timeout=30, what="the condition", pause=0.02):
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError(f"{what} did not come within {timeout} s")
        time.sleep(pause)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class RedisServer:
    """redis-server on a loopback port. With `keep_data` it writes every
    change to an append-only file in its directory, so that a restart finds
    them; without, a restart comes back empty."""

    def __init__(self, directory, password=None, keep_data=False):
        self.port = free_port()
        self.directory = directory
        self.password = password
        self.keep_data = keep_data
        self.process = None
        self.start()

    def start(self, keep_data=None):
        if keep_data is not None:
            self.keep_data = keep_data
        if not self.keep_data:
            shutil.rmtree(self.directory, ignore_errors=True)
        os.makedirs(self.directory, exist_ok=True)
        arguments = ["redis-server", "--port", str(self.port), "--bind", "127.0.0.1", "--save", "",
                     "--dir", self.directory, "--logfile", "redis.log"]
        arguments += ["--appendonly", "yes", "--appendfsync", "always"] if self.keep_data else ["--appendonly", "no"]
        if self.password:
            arguments += ["--requirepass", self.password]
        self.process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        eventually(self.answers, what="redis-server on port %d" % self.port, timeout=20)

    def answers(self):
        try:
            return self.client().ping()
        except redis.exceptions.ConnectionError:
            if self.process.poll() is not None:
                raise AssertionError(f"redis-server ended with {self.process.returncode}")
            return False

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(20)

    def client(self):
        return redis.Redis(host="127.0.0.1", port=self.port, password=self.password, socket_timeout=10)

    def url(self, password=None):
        credentials = f":{password}@" if password else ""
        return f"redis://{credentials}127.0.0.1:{self.port}"

    def pairs(self, hash_name=HASH):
        return self.client().hgetall(hash_name)


class Mirror:
    """A running `zelvik mirror --json`: its events read as they come."""

    def __init__(self, process):
        self.process = process
        self.events = queue.Queue()
        self.seen = []
        self.stderr = b""
        self.stdout = b""
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()
        self.err_reader = threading.Thread(target=self.read_errors, daemon=True)
        self.err_reader.start()

    def read(self):
        for line in self.process.stdout:
            self.stdout += line
            self.events.put(json.loads(line))

    def read_errors(self):
        self.stderr = self.process.stderr.read()

    def wait_for(self, name, timeout=30):
        """The next event of that name; the events before it are kept."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                event = self.events.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                raise AssertionError(f"no {name} event within {timeout} s; seen {self.seen}, "
                                     f"stderr {self.stderr!r}, exit {self.process.poll()}")
            self.seen.append(event)
            if event["event"] == name:
                return event
            if event["event"] == "failed":
                raise AssertionError(f"the mirror failed: {event}")

    def stop(self):
        """Ends it as Ctrl-C would; its exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
        try:
            self.process.wait(20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.reader.join(10)
        self.err_reader.join(10)
        self.process.stdout.close()
        self.process.stderr.close()
        while not self.events.empty():
            self.seen.append(self.events.get())
        return self.process.returncode


class Machine:
    """A stand-in machine: a mount namespace with /dev/shm of its own, kept
    alive by a process that sleeps in it."""

    def __init__(self):
        self.anchor = subprocess.Popen(
            ["unshare", "--mount", "--propagation", "private", "sh", "-c",
             "mount -t tmpfs -o size=256m,mode=1777 tmpfs /dev/shm && echo ready && exec sleep 3600"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        first = self.anchor.stdout.readline()
        if first != b"ready\n":
            problem = self.anchor.stderr.read().decode(errors="replace").strip()
            self.anchor.wait()
            self.anchor.stdout.close()
            self.anchor.stderr.close()
            raise unittest.SkipTest(f"no private /dev/shm in a mount namespace ({problem or 'no reason given'}): "
                                    "two stand-in machines need root and unshare(1)")
        self.mirrors = []

    def command(self, *args):
        return ["nsenter", "-t", str(self.anchor.pid), "-m", "--", *args]

    def tool(self, *args, input=None, expect=0):
        result = subprocess.run(self.command(programs.program("zelvik"), *args), input=input,
                                stdin=None if input is not None else subprocess.DEVNULL, capture_output=True,
                                timeout=120)
        if expect is not None and result.returncode != expect:
            raise AssertionError(f"zelvik {args} exited {result.returncode}: {result.stderr!r}")
        return result

    def mirror(self, *args, channel=CHANNEL, env=None):
        """`zelvik mirror CHANNEL ARGS --json`, its merge at the start done."""
        mirror = self.start_mirror(channel, *args, "--json", env=env)
        mirror.wait_for("merged")
        return mirror

    def start_mirror(self, *args, env=None):
        process = subprocess.Popen(self.command(programs.program("zelvik"), "mirror", *args),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env={**os.environ, **(env or {})})
        mirror = Mirror(process)
        self.mirrors.append(mirror)
        return mirror

    def pairs(self, channel=CHANNEL):
        """The channel's pairs as bytes, by its dump; none when no process
        holds it."""
        result = self.tool("dump", channel, "--json", expect=None)
        if result.returncode != 0:
            return {}
        return {text_bytes(row, "key"): text_bytes(row, "value")
                for row in map(json.loads, result.stdout.decode().splitlines())}

    def stamp_ms(self, key, channel=CHANNEL):
        """When the pair was stored here, on the clock that every namespace
        shares: now less its age. None when it is missing."""
        result = self.tool("get", channel, key, "--json", expect=None)
        if result.returncode != 0:
            return None
        return time.monotonic() * 1000 - json.loads(result.stdout)["age_ms"]

    def set(self, key, value, channel=CHANNEL):
        self.tool("set", channel, key, value)

    def delete(self, key, channel=CHANNEL):
        self.tool("del", channel, key)

    def load(self, pairs, channel=CHANNEL):
        self.tool("load", channel, input=b"".join(k + b"\t" + v + b"\n" for k, v in pairs))

    def close(self):
        for mirror in self.mirrors:
            mirror.stop()
        self.anchor.kill()
        self.anchor.wait()
        self.anchor.stdout.close()
        self.anchor.stderr.close()


# Where a Linux channel's first record lies: behind the 24 bytes of its area
# header (usedBytes, recordCount, freedBytes, passHole, restartHole, moves).
FIRST_RECORD = 24


def record_offset(area, key):
    """The offset of the record of `key` in the bytes of a channel's area,
    found by walking them as the library does: a record or a hole is 16
    bytes of header ([8] key length, [12] value length), the key, the value
    and a 4-byte stamp, and usedBytes counts them all."""
    def word(offset):
        return int.from_bytes(area[offset:offset + 4], "little")
    used_end, offset = FIRST_RECORD + word(0), FIRST_RECORD
    while offset < used_end:
        key_length, value_length = word(offset + 8), word(offset + 12)
        if area[offset + 16:offset + 16 + key_length] == key:
            return offset
        offset += 16 + key_length + value_length + 4
    raise AssertionError(f"no record of {key!r} in the channel's area")


def text_bytes(row, field):
    if field + "_hex" in row:
        return bytes.fromhex(row[field + "_hex"])
    return row[field].encode()


class MirrorTestCase(unittest.TestCase):
    """Each class has a Redis server, unless it talks to fake ones; each test
    its machines."""
    keep_data = False
    password = None
    real_redis = True

    @classmethod
    def setUpClass(cls):
        if not cls.real_redis:
            return
        if shutil.which("redis-server") is None:
            raise AssertionError("redis-server is missing: scripts/install-deps installs it")
        cls.directory = tempfile.mkdtemp(prefix="zelvik-mirror-test-")
        cls.redis = RedisServer(os.path.join(cls.directory, "redis"), password=cls.password,
                                keep_data=cls.keep_data)

    @classmethod
    def tearDownClass(cls):
        if not cls.real_redis:
            return
        cls.redis.stop()
        shutil.rmtree(cls.directory, ignore_errors=True)

    def setUp(self):
        if self.real_redis:
            self.redis.client().flushall()

    def machine(self):
        machine = Machine()
        self.addCleanup(machine.close)
        return machine

    @contextlib.contextmanager
    def held(self, machine):
        holder = subprocess.Popen(machine.command(programs.program("zelvik"), "hold", CHANNEL),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            self.assertTrue(holder.stdout.readline().startswith(b"holding channel"))
            yield holder
        finally:
            holder.send_signal(signal.SIGINT)
            holder.wait(20)
            holder.stdout.close()
            holder.stderr.close()

    def converged(self, *machines, hash_name=HASH):
        """Every channel and the hash hold the same pairs: those pairs."""
        def same():
            held = self.redis.pairs(hash_name)
            return held if all(machine.pairs() == held for machine in machines) else None
        try:
            return eventually(same, timeout=30, what="equal channels and hash", pause=0.1)
        except AssertionError:
            self.fail(f"not equal: hash {sorted(self.redis.pairs(hash_name).items())[:20]} vs " +
                      " vs ".join(str(sorted(machine.pairs().items())[:20]) for machine in machines))


class TwoMachines(MirrorTestCase):
    def test_a_set_a_change_and_a_delete_reach_the_other_machine(self):
        a, b = self.machine(), self.machine()
        a.mirror("--redis", self.redis.url())
        b.mirror("--redis", self.redis.url())
        self.assertEqual(b.pairs(), {}, "the two channels are apart")
        for here, there in ((a, b), (b, a)):
            with self.subTest(direction="a to b" if here is a else "b to a"):
                here.set("rate", "1,25")
                eventually(lambda: there.pairs().get(b"rate") == b"1,25", what="the set on the other side")
                here.set("rate", "2,5")
                eventually(lambda: there.pairs().get(b"rate") == b"2,5", what="the change on the other side")
                here.delete("rate")
                eventually(lambda: b"rate" not in there.pairs(), what="the delete on the other side")
                self.assertEqual(self.redis.pairs(), {})
        a.set("owner", "build farm")
        self.assertEqual(self.converged(a, b), {b"owner": b"build farm"})
        self.assertFalse(self.redis.client().zscore(HASH + ":deleted", "owner"))
        self.assertTrue(self.redis.client().zscore(HASH + ":deleted", "rate"), "the deletion is kept")

    def test_latency_at_the_default_interval(self):
        a, b = self.machine(), self.machine()
        a.mirror("--redis", self.redis.url())
        b.mirror("--redis", self.redis.url())
        latencies = []
        for sample in range(25):
            key = f"probe-{sample}"
            a.set(key, str(sample))
            written = a.stamp_ms(key)
            eventually(lambda: b.stamp_ms(key) is not None, what="the value on the other side", pause=0.005)
            latencies.append(b.stamp_ms(key) - written)
            time.sleep(0.013 * (sample % 5))  # spread the writes over the interval
        latencies.sort()
        print(f"figure: latency from a set on one machine to the store on the other, interval 50 ms: "
              f"median {statistics.median(latencies):.0f} ms, 90th percentile "
              f"{latencies[int(len(latencies) * 0.9)]:.0f} ms, max {latencies[-1]:.0f} ms, "
              f"{len(latencies)} samples", flush=True)
        self.assertLess(statistics.median(latencies), 1000)


class Concurrent(MirrorTestCase):
    def test_both_machines_writing_the_same_and_different_keys_end_equal(self):
        a, b = self.machine(), self.machine()
        a.mirror("--redis", self.redis.url())
        b.mirror("--redis", self.redis.url())
        seconds = float(os.environ.get("ZELVIK_MIRROR_SOAK_SECONDS", "3"))
        written = {}

        def writer(machine, side):
            deadline = time.monotonic() + seconds
            rounds = 0
            while time.monotonic() < deadline:
                batch = [(f"shared-{(rounds + i) % 7}".encode(), f"{side}-{rounds}-{i}".encode()) for i in range(5)]
                batch += [(f"{side}-{rounds % 40}".encode(), f"{rounds}".encode())]
                machine.load(batch)
                if rounds % 3 == 0:
                    machine.tool("del", CHANNEL, f"shared-{rounds % 7}", expect=None)
                    machine.tool("del", CHANNEL, f"{side}-{(rounds + 20) % 40}", expect=None)
                rounds += 1
            written[side] = rounds

        threads = [threading.Thread(target=writer, args=(a, "a")), threading.Thread(target=writer, args=(b, "b"))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        final = self.converged(a, b)
        print(f"figure: {seconds:.0f} s of writing on both machines at once, {written['a']} + {written['b']} "
              f"rounds of 6 stores and 2 deletions: both channels and the hash ended equal ({len(final)} pairs)",
              flush=True)
        self.assertTrue(any(key.startswith(b"a-") for key in final) and any(key.startswith(b"b-") for key in final))

    def test_throughput_of_a_bulk_load(self):
        a, b = self.machine(), self.machine()
        a.mirror("--redis", self.redis.url())
        b.mirror("--redis", self.redis.url())
        count = 5000
        started = time.monotonic()
        a.load([(f"bulk-{i:05}".encode(), b"x" * 32) for i in range(count)])
        eventually(lambda: len(b.pairs()) == count, timeout=60, what="every pair on the other side", pause=0.05)
        took = time.monotonic() - started
        print(f"figure: {count} pairs loaded on one machine were on the other after {took * 1000:.0f} ms "
              f"({count / took:.0f} pairs/s, load included)", flush=True)
        self.converged(a, b)


class Outage(MirrorTestCase):
    """Redis stopped for a while, then started again: with its data (an
    append-only file written at every change) and without."""
    keep_data = True

    def outage(self, keep_data):
        a, b = self.machine(), self.machine()
        mirror_a = a.mirror("--redis", self.redis.url())
        mirror_b = b.mirror("--redis", self.redis.url())
        a.load([(b"before", b"1"), (b"gone-on-a", b"1"), (b"changed-on-b", b"1"), (b"both", b"1")])
        self.converged(a, b)

        self.redis.stop()
        mirror_a.wait_for("lost")
        a.set("new-on-a", "a")
        a.delete("gone-on-a")
        b.set("changed-on-b", "2")
        b.set("new-on-b", "b")
        a.set("both", "from a")
        time.sleep(0.3)
        b.set("both", "from b")  # later, but both reach Redis only when it is back
        time.sleep(1)
        self.assertEqual(a.pairs()[b"new-on-a"], b"a", "the channel goes on working without Redis")
        self.redis.start(keep_data=keep_data)
        for mirror in (mirror_a, mirror_b):
            mirror.wait_for("merged")
        final = self.converged(a, b)
        if os.environ.get("ZELVIK_MIRROR_DEBUG"):
            for mirror in (mirror_a, mirror_b):
                mirror.stop()
                print(mirror.seen, mirror.stderr)
        for key, value in ((b"before", b"1"), (b"new-on-a", b"a"), (b"changed-on-b", b"2"), (b"new-on-b", b"b")):
            self.assertEqual(final.get(key), value, key)
        self.assertNotIn(b"gone-on-a", final)
        self.assertIn(final[b"both"], (b"from a", b"from b"), "whichever reached Redis last")

    def test_redis_back_with_its_data(self):
        self.outage(keep_data=True)

    def test_redis_back_without_its_data(self):
        self.outage(keep_data=False)
        self.redis.stop()
        self.redis.start(keep_data=True)  # as the class began

    def test_a_mirror_started_while_redis_is_away_works_when_it_comes(self):
        a = self.machine()
        self.redis.stop()
        try:
            mirror = a.start_mirror(CHANNEL, "--redis", self.redis.url(), "--json")
            first = mirror.wait_for("unreachable")
            self.assertIn("Connection refused", first["message"])
            a.set("early", "1")
            mirror.wait_for("unreachable")
        finally:
            self.redis.start()
        mirror.wait_for("merged")
        self.assertEqual(self.converged(a), {b"early": b"1"})


class Unstorable(MirrorTestCase):
    """What Redis holds but a channel cannot: told, skipped, the rest goes on."""

    def test_zero_bytes_and_values_too_long_are_skipped_and_told(self):
        client = self.redis.client()
        client.hset(HASH, mapping={b"nul\x00key": b"v", b"nul-value": b"a\x00b", b"huge": b"x" * (3 << 20),
                                   b"fine": b"1"})
        a = self.machine()
        mirror = a.start_mirror(CHANNEL, "--redis", self.redis.url())
        eventually(lambda: a.pairs().get(b"fine") == b"1", what="the storable pair")
        # A change that another mirror made, as it makes one: the hash and an
        # entry of the stream.
        client.hset(HASH, b"later\x00nul", b"v")
        client.xadd(HASH + ":changes", {"key": b"later\x00nul", "by": "another"})
        client.hset(HASH, b"later-fine", b"2")
        client.xadd(HASH + ":changes", {"key": b"later-fine", "by": "another"})
        eventually(lambda: a.pairs().get(b"later-fine") == b"2", what="the storable change")
        a.set("local", "3")
        eventually(lambda: client.hget(HASH, b"local") == b"3", what="the local change in Redis")
        self.assertEqual(a.pairs(), {b"fine": b"1", b"later-fine": b"2", b"local": b"3"})
        self.assertEqual(mirror.stop(), 0)
        told = mirror.stderr.decode()
        for line in ('skipped key "nul\\x00key"', 'skipped key "nul-value"', 'skipped key "huge"',
                     'skipped key "later\\x00nul"', "zero byte", "does not fit into channel"):
            self.assertIn(line, told)
        self.assertEqual(told.count('skipped key "huge"'), 1, "told once")


    def test_pairs_behind_damage_are_no_deletions(self):
        a, b = self.machine(), self.machine()
        mirror = a.start_mirror(CHANNEL, "--redis", self.redis.url(), "--json")
        mirror.wait_for("merged")
        b.mirror("--redis", self.redis.url())
        a.load([(b"first", b"1"), (b"second", b"2"), (b"third", b"3")])
        self.converged(a, b)
        # The second record's key length made to run past the used area, as
        # a writer killed half-way could leave it: the records behind it
        # cannot be read.
        # The memory's object lies in /dev/shm, or in the objects' directory
        # of the user's own directory there when the user has a key (its lock
        # file, of the same name, is in the lock files' one).
        shm = f"/proc/{a.anchor.pid}/root/dev/shm"
        name = f"zelvik.{os.getuid()}.m.zelvik_{CHANNEL}_assoc"
        memory = next(path for path in glob.glob(f"{shm}/{name}") +
                      glob.glob(f"{shm}/zelvik.{os.getuid()}.*/objects/{name}"))
        with open(memory, "r+b") as area:
            area.seek(record_offset(area.read(), b"second") + 8)
            area.write((1 << 30).to_bytes(4, "little"))
        self.assertIn("end in damage", mirror.wait_for("damaged")["message"])
        a.set("first", "9")  # of the same length, so stored in place, before the damage
        eventually(lambda: b.pairs().get(b"first") == b"9", what="the change before the damage")
        time.sleep(0.3)
        self.assertEqual(self.redis.pairs(), {b"first": b"9", b"second": b"2", b"third": b"3"})


class Options(MirrorTestCase):
    def test_the_first_merge_brings_both_sides_together_and_redis_wins_a_key_in_both(self):
        a = self.machine()
        self.redis.client().hset(HASH, mapping={"only-redis": "r", "both": "redis"})
        with self.held(a):
            a.load([(b"only-here", b"h"), (b"both", b"here")])
            once = a.tool("mirror", CHANNEL, "--redis", self.redis.url(), "--once", "--json")
            events = [json.loads(line) for line in once.stdout.decode().splitlines()]
            self.assertEqual([e["event"] for e in events], ["started", "connected", "merged", "stopped"])
            self.assertEqual((events[2]["sent"], events[2]["received"]), (1, 2))
            expected = {b"only-redis": b"r", b"only-here": b"h", b"both": b"redis"}
            self.assertEqual(a.pairs(), expected)
            self.assertEqual(self.redis.pairs(), expected)

    def test_prefer_local_keeps_the_channels_value_of_a_key_in_both(self):
        a = self.machine()
        self.redis.client().hset(HASH, mapping={"both": "redis"})
        with self.held(a):
            a.set("both", "here")
            a.tool("mirror", CHANNEL, "--redis", self.redis.url(), "--once", "--prefer-local")
            self.assertEqual(self.redis.pairs(), {b"both": b"here"})
            self.assertEqual(a.pairs(), {b"both": b"here"})

    def test_read_only_receives_and_sends_nothing(self):
        a, b = self.machine(), self.machine()
        b.mirror("--redis", self.redis.url())
        a.mirror("--redis", self.redis.url(), "--read-only")
        b.set("from-b", "1")
        eventually(lambda: a.pairs().get(b"from-b") == b"1", what="the change from the other machine")
        a.set("from-a", "1")
        time.sleep(0.5)
        self.assertNotIn(b"from-a", self.redis.pairs())
        self.assertNotIn(b"from-a", b.pairs())

    def test_key_names_the_hash(self):
        a = self.machine()
        a.mirror("--redis", self.redis.url() + "/3", "--key", "plant:7", "--interval", "10")
        a.set("temperature", "21,5")
        client = redis.Redis(host="127.0.0.1", port=self.redis.port, db=3)
        eventually(lambda: client.hget("plant:7", "temperature") == b"21,5", what="the pair in hash plant:7 of db 3")

    def test_a_deletion_wins_over_a_value_written_before_it(self):
        a, b = self.machine(), self.machine()
        b.mirror("--redis", self.redis.url())
        with self.held(a):  # a keeps its channel while its mirror is away
            mirror_a = a.mirror("--redis", self.redis.url())
            a.load([(b"old", b"1"), (b"renewed", b"1")])
            self.converged(a, b)
            mirror_a.stop()
            b.delete("old")
            b.delete("renewed")
            eventually(lambda: not self.redis.pairs(), what="the deletions in Redis")
            a.set("renewed", "2")  # written after the deletion
            a.mirror("--redis", self.redis.url())
            final = self.converged(a, b)
        self.assertEqual(final, {b"renewed": b"2"})

    def test_wrong_usage_is_told(self):
        a = self.machine()
        cases = [
            ([], "--redis URL is needed"),
            (["--redis", "http://127.0.0.1"], "--redis takes a URL redis://"),
            (["--redis", "redis://127.0.0.1:0"], "the port in the --redis URL"),
            (["--redis", "redis://127.0.0.1/x"], "the database in the --redis URL"),
            (["--redis", "redis://127.0.0.1", "--read-only", "--prefer-local"], "exclude each other"),
            (["--redis", "rediss://:hush@127.0.0.1"], "rediss:// (Redis over TLS) is not built into this tool"),
            # A command line is no place for a password: every user sees it.
            (["--redis", "redis://:hush@127.0.0.1"],
             "(ps, /proc/PID/cmdline): give it in the environment variable ZELVIK_REDIS_PASSWORD instead, "
             "or add --password-in-url"),
            (["--redis", "redis://user:hush@127.0.0.1"], "ZELVIK_REDIS_PASSWORD"),
            (["--redis", "redis://127.0.0.1", "--interval", "0"], "--interval takes a whole number from 1"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = a.tool("mirror", CHANNEL, *args, expect=2)
                self.assertIn(message, result.stderr.decode())
                self.assertNotIn("hush", result.stderr.decode() + result.stdout.decode())

    def test_once_fails_when_redis_cannot_be_reached(self):
        a = self.machine()
        result = a.tool("mirror", CHANNEL, "--redis", f"redis://127.0.0.1:{free_port()}", "--once", expect=1)
        self.assertIn("cannot reach redis://127.0.0.1:", result.stderr.decode())


class Password(MirrorTestCase):
    """A password-protected Redis: the password opens it and is never shown."""
    password = "s3cr3t-w0rd"

    def assertNoSecret(self, *outputs):
        for output in outputs:
            self.assertNotIn(self.password.encode(), output if isinstance(output, bytes) else output.encode())

    def test_the_password_opens_redis_and_is_never_printed(self):
        a = self.machine()
        for mode in ([], ["--json"]):
            with self.subTest(mode=mode):
                result = a.tool("mirror", CHANNEL, "--redis", self.redis.url(self.password), "--password-in-url",
                                "--once", *mode)
                self.assertNoSecret(result.stdout, result.stderr)
                self.assertIn(b"merged", result.stdout + result.stderr)
        mirror = a.mirror("--redis", self.redis.url(self.password), "--password-in-url")
        a.set("k", "v")
        eventually(lambda: self.redis.pairs() == {b"k": b"v"}, what="the pair in Redis")
        self.redis.stop()
        mirror.wait_for("lost")
        mirror.wait_for("unreachable")
        self.redis.start()
        mirror.wait_for("merged")
        mirror.stop()
        self.assertNoSecret(mirror.stdout, mirror.stderr)

    def test_from_the_environment(self):
        a = self.machine()
        mirror = a.mirror("--redis", self.redis.url(), env={"ZELVIK_REDIS_PASSWORD": self.password})
        a.set("k", "v")
        eventually(lambda: self.redis.pairs() == {b"k": b"v"}, what="the pair in Redis")
        mirror.stop()
        self.assertNoSecret(mirror.stdout, mirror.stderr)

    def test_a_wrong_or_missing_password_is_told_without_showing_it(self):
        a = self.machine()
        for args, message in (([self.redis.url("not-" + self.password)], b"Redis refused the password"),
                              ([self.redis.url()], b"NOAUTH")):
            with self.subTest(message=message):
                for mode in (["--once"], ["--once", "--json"], []):
                    # Without --once too: a refusal does not mend by trying again.
                    result = a.tool("mirror", CHANNEL, "--redis", *args, "--password-in-url", *mode, expect=1)
                    self.assertIn(message, result.stdout + result.stderr)
                    self.assertNoSecret(result.stdout, result.stderr)


# The commands of a mirror, as the fake server tells them apart.
SNAPSHOT, SEND, XREAD, HMGET = "snapshot", "send", "xread", "hmget"


def read_command(stream):
    """One command of the Redis protocol, an array of strings: its words;
    None when the client closed the connection."""
    header = stream.readline()
    if not header.startswith(b"*"):
        return None
    words = []
    for _ in range(int(header[1:])):
        length = int(stream.readline()[1:])
        words.append(stream.read(length + 2)[:-2])
    return words


def kind_of(words):
    name = words[0].upper()
    if name == b"EVAL":
        return SNAPSHOT if b"XREVRANGE" in words[1] else SEND
    return {b"XREAD": XREAD, b"HMGET": HMGET}.get(name, name.decode())


def empty_redis(kind, words):
    """What a Redis whose hash and stream are empty answers."""
    if kind == SNAPSHOT:
        return b"*2\r\n$3\r\n0-0\r\n*0\r\n"
    if kind == SEND:
        changes = (len(words) - 9) // 4
        return b"*%d\r\n" % changes + b":1\r\n" * changes
    if kind == XREAD:
        time.sleep(0.05)  # Redis waits for entries; none come
        return b"*-1\r\n"
    if kind == HMGET:
        return b"*%d\r\n" % (len(words) - 2) + b"$-1\r\n" * (len(words) - 2)
    return b"+OK\r\n"


def strings(*words):
    return b"".join(b"$%d\r\n%s\r\n" % (len(word), word) for word in words)


def stream_entry(entry_id=b"1-1", fields=b"*4\r\n" + strings(b"key", b"a", b"by", b"another mirror")):
    """An XREAD reply of one entry of the stream of HASH, by default another
    mirror's change of key "a"."""
    return b"*1\r\n*2\r\n" + strings((HASH + ":changes").encode()) + b"*1\r\n*2\r\n" + strings(entry_id) + fields


class FakeRedis:
    """Just enough of a Redis server for a mirror, on a free loopback port,
    answering each command as `answers[kind](words)` says, or as an empty
    Redis would. An answer is the bytes to send, or an iterable of them, sent
    one after another (a slow reply, or one without end). `asked` receives
    the kind of every command as it comes."""

    def __init__(self, answers):
        self.answers = answers
        self.asked = queue.Queue()
        self.closing = threading.Event()
        self.connections = []
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.accept, daemon=True).start()

    def url(self):
        return f"redis://127.0.0.1:{self.port}"

    def accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return  # closed
            self.connections.append(connection)
            threading.Thread(target=self.serve, args=(connection,), daemon=True).start()

    def serve(self, connection):
        stream = connection.makefile("rb")
        try:
            while (words := read_command(stream)) is not None:
                kind = kind_of(words)
                self.asked.put(kind)
                answer = self.answers[kind](words) if kind in self.answers else empty_redis(kind, words)
                for chunk in [answer] if isinstance(answer, bytes) else answer:
                    if self.closing.is_set():
                        return
                    connection.sendall(chunk)
        except (OSError, ValueError):
            pass  # the mirror closed the connection
        finally:
            stream.close()
            connection.close()

    def trickled(self, reply, pause=3):
        """`reply` one byte every `pause` seconds."""
        for byte in reply:
            yield bytes([byte])
            self.closing.wait(pause)

    def wait_for(self, kind, timeout=30):
        deadline = time.monotonic() + timeout
        while self.asked.get(timeout=max(0.01, deadline - time.monotonic())) != kind:
            pass

    def close(self):
        self.closing.set()
        self.listener.shutdown(socket.SHUT_RDWR)
        self.listener.close()
        for connection in self.connections:
            with contextlib.suppress(OSError):
                connection.shutdown(socket.SHUT_RDWR)


def memory_of(pid):
    """The peak address space and the peak resident memory of a process, in
    bytes."""
    with open(f"/proc/{pid}/status") as status:
        fields = dict(line.split(":", 1) for line in status)
    return {name: int(fields[name].split()[0]) * 1024 for name in ("VmPeak", "VmHWM")}


def asan_quarantine_mb(megabytes):
    """The environment for a build with AddressSanitizer to keep at most that
    much freed memory (256 MiB by default) resident, out of reuse: a growing
    buffer's earlier sizes would count as the process's own."""
    options = [option for option in os.environ.get("ASAN_OPTIONS", "").split(":") if option]
    return {"ASAN_OPTIONS": ":".join(options + [f"quarantine_size_mb={megabytes}"])}


class HostileServer(MirrorTestCase):
    """Servers that answer slowly, too much, or in another shape than asked:
    the mirror cuts them off as an outage, and no pair of its channel
    changes."""
    real_redis = False
    pairs = [(b"a", b"1"), (b"b", b"2"), (b"c", b"3")]

    def fake(self, **answers):
        server = FakeRedis(answers)
        self.addCleanup(server.close)
        return server

    def trickling(self):
        """A server that sends its snapshot one byte every 3 s."""
        server = self.fake()
        server.answers[SNAPSHOT] = lambda words: server.trickled(empty_redis(SNAPSHOT, words))
        return server

    def test_a_trickling_reply_times_out_and_an_interrupt_ends_the_wait(self):
        a = self.machine()
        once = a.tool("mirror", CHANNEL, "--redis", self.trickling().url(), "--once", expect=1)
        self.assertIn("Redis sent no whole reply within 5 s", once.stderr.decode())
        for sign in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sign.name):
                server = self.trickling()
                mirror = a.start_mirror(CHANNEL, "--redis", server.url(), "--json")
                server.wait_for(SNAPSHOT)
                if sign == signal.SIGTERM:  # the loop too takes the late reply as an outage, and tries again
                    self.assertIn("no whole reply within 5 s", mirror.wait_for("unreachable")["message"])
                    server.wait_for(SNAPSHOT)
                time.sleep(0.5)  # well into the wait for the reply
                signalled = time.monotonic()
                mirror.process.send_signal(sign)
                mirror.process.wait(30)
                took = time.monotonic() - signalled
                print(f"figure: the mirror ended {took * 1000:.0f} ms after {sign.name}, waiting for a reply that "
                      f"trickles one byte every 3 s", flush=True)
                self.assertLess(took, 2)
                self.assertEqual(mirror.stop(), 0)
                self.assertEqual(mirror.seen[-1]["event"], "stopped")

    def test_a_reply_announcing_too_much_is_cut_off_with_the_memory_bounded(self):
        cases = [
            ("2^31 - 1 elements", b"*2147483647\r\n", b":1\r\n"),
            ("10 million integers, 40 MB", b"*10000000\r\n", b":1\r\n"),
            ("a string of 1 TiB", b"$1099511627776\r\n", b"x"),
        ]
        a = self.machine()
        for name, announced, filler in cases:
            with self.subTest(reply=name):
                memory = {}
                # On a busy machine the mirror asks before start_mirror has
                # returned it: the reply waits for this case's mirror.
                started = threading.Event()

                def endless(words):
                    started.wait(60)
                    memory["before"] = memory_of(mirror.process.pid)
                    yield announced
                    chunk = filler * (65536 // len(filler))
                    for _ in range((256 << 20) // len(chunk)):  # 256 MiB, unless the mirror hangs up first
                        yield chunk

                server = self.fake(snapshot=endless)
                mirror = a.start_mirror(CHANNEL, "--redis", server.url(), "--json", env=asan_quarantine_mb(16))
                started.set()
                message = mirror.wait_for("unreachable")["message"]
                self.assertRegex(message, "Redis (announced|sent) a reply of more than")
                after = memory_of(mirror.process.pid)
                self.assertEqual(mirror.stop(), 0)
                grown = {field: (after[field] - memory["before"][field]) >> 20 for field in after}
                print(f"figure: {name}: the mirror grew by {grown['VmPeak']} MiB of address space and "
                      f"{grown['VmHWM']} MiB resident at the peak", flush=True)
                self.assertLess(grown["VmPeak"], 512, "no room set aside for what was announced")
                self.assertLess(grown["VmHWM"], 160, "nothing read past the bound")

    def test_a_reply_of_another_shape_changes_no_pair(self):
        cases = [
            (SNAPSHOT, b":1\r\n"),
            (SNAPSHOT, b"+OK\r\n"),
            (SNAPSHOT, b"*2\r\n$3\r\n0-0\r\n*1\r\n$1\r\na\r\n"),  # a field without its value
            (SNAPSHOT, b"*2\r\n$3\r\n0-0\r\n*2\r\n:1\r\n:2\r\n"),  # integers, no strings
            (SNAPSHOT, b"*2\r\n$4\r\nsoon\r\n*0\r\n"),  # no stream id
            (SEND, b"*3\r\n$-1\r\n$-1\r\n$-1\r\n"),  # never "older than a deletion"
            (SEND, b"*3\r\n:1\r\n:1\r\n:2\r\n"),
            (SEND, b"*3\r\n-ERR no\r\n-ERR no\r\n-ERR no\r\n"),
            (SEND, b"*1\r\n:1\r\n"),  # one answer for three changes
            (SEND, b":1\r\n"),
            (XREAD, b"*1\r\n*2\r\n$5\r\nother\r\n*0\r\n"),  # another stream
            (XREAD, stream_entry(entry_id=b"1:1")),
            (XREAD, stream_entry(fields=b"*2\r\n" + strings(b"key") + b":1\r\n")),
            (HMGET, b"*1\r\n:0\r\n"),  # no value, and no nil either
            (HMGET, b"*2\r\n$1\r\n9\r\n$1\r\n9\r\n"),  # two values for one key
        ]
        a = self.machine()
        with self.held(a):
            for kind, reply in cases:
                with self.subTest(command=kind, reply=reply):
                    a.tool("wipe", CHANNEL, "")
                    a.load(self.pairs)
                    server = self.fake(**{kind: lambda words, reply=reply: reply})
                    if kind == HMGET:  # asked for when another mirror changed a key
                        server.answers[XREAD] = lambda words: stream_entry()
                    if kind in (SNAPSHOT, SEND):
                        once = a.tool("mirror", CHANNEL, "--redis", server.url(), "--once", expect=1)
                        self.assertIn("Redis sent a reply of another shape than", once.stderr.decode())
                        self.assertEqual(a.pairs(), dict(self.pairs))
                    mirror = a.start_mirror(CHANNEL, "--redis", server.url(), "--json")
                    lost = mirror.wait_for("unreachable" if kind in (SNAPSHOT, SEND) else "lost")
                    self.assertIn("Redis sent a reply of another shape than", lost["message"])
                    self.assertEqual(mirror.stop(), 0)
                    self.assertEqual(a.pairs(), dict(self.pairs))

if __name__ == "__main__":
    programs = from_command_line()
    programs.build_dir = os.path.abspath(programs.build_dir)
    unittest.main(verbosity=2)
