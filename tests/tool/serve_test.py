"""`zelvik serve` end to end: the server started by the test on a free
loopback port and stopped by it, its JSON API through an HTTP client (pages,
prefix, history, numbers, the event stream, a table of bad requests, writes
and their origin), who gets an answer (another user, as `nobody`, gets 401
from every route and keeps no channel alive; slow and unauthenticated
clients leave the owner served, event stream included), and the page in
headless Chromium driven through the DevTools protocol: it takes the token
from the printed address, lists the channel, shows a value that another
process changes within a second, shows hostile keys and values as text and
spoofing characters escaped, plots a value with a decimal comma, and cuts a
long value until asked for the whole of it.

    serve_test.py --build DIR [--screenshot PATH]"""
import argparse
import base64
import contextlib
import http.client
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

import websocket  # Debian's python3-websocket

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import second_user  # noqa: E402

TOOL = None
SCREENSHOT = None
HOSTILE = ["<img src=x onerror=alert(1)>", '"><script>alert(2)</script>']
# Characters that `zelvik dump` shows escaped because they change the look of
# the text around them or show nothing, and the escaped forms.
SPOOFING = {"admin\u202etxt.exe": "admin\\u202etxt.exe", "zero\u200bwidth": "zero\\u200bwidth",
            "mark\u200fed\ufeff": "mark\\u200fed\\ufeff"}
MOST_STREAMS = 16  # kMostStreams in serve_streams.h


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def tool(*args, input=None, check=True):
    return subprocess.run([TOOL, *args], input=input, capture_output=True, check=check)


@contextlib.contextmanager
def started(*args):
    process = subprocess.Popen([TOOL, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        yield process
    finally:
        process.terminate()
        process.wait(10)
        process.stdout.close()
        process.stderr.close()


@contextlib.contextmanager
def held_channel(name):
    with started("hold", name) as holder:
        assert holder.stdout.readline().startswith(b"holding channel")
        yield


@contextlib.contextmanager
def server(*options):
    """A server on a free port; its `address` is the printed one, with the
    token, its `cookie` the header that the page's requests carry."""
    port = free_port()
    with started("serve", "--port", str(port), *options) as process:
        first = process.stdout.readline().decode()
        assert first.startswith("serving the channels at http"), (first, process.stderr.read())
        process.lines = [first]
        while not process.lines[-1].startswith("Ctrl-C"):
            process.lines.append(process.stdout.readline().decode())
        process.port = port
        process.base = f"http://127.0.0.1:{port}"
        process.address = first.split(" at ")[1].strip()
        process.token = urllib.parse.parse_qs(urllib.parse.urlsplit(process.address).query)["token"][0]
        process.cookie = {"Cookie": f"zelvik_{port}={process.token}"}
        yield process


def request(base, path, data=None, headers=None):
    """(status, JSON body) of a request."""
    call = urllib.request.Request(base + path, data=data, headers=headers or {})
    try:
        with urllib.request.urlopen(call, timeout=10) as answer:
            return answer.status, json.loads(answer.read())
    except urllib.error.HTTPError as error:
        return error.code, json.loads(error.read())


def events(base, path, headers):
    """An open event stream: a function that gives its next event as
    (name, data), or None at its end."""
    answer = urllib.request.urlopen(urllib.request.Request(base + path, headers=headers), timeout=10)

    def next_event():
        name = None
        for line in answer:
            if line.startswith(b"event: "):
                name = line[7:].strip().decode()
            elif line.startswith(b"data: "):
                return name, json.loads(line[6:])
        return None
    next_event.answer = answer
    return next_event


def channel_held(name):
    """Whether some process holds the channel's memory (the server does, as
    "unregistered", once the channel's holder has ended)."""
    listed = [json.loads(line) for line in tool("channels", "--json", check=False).stdout.splitlines()]
    return any(row["channel"] == name and row["holders"] for row in listed)


def query(**parameters):
    return urllib.parse.urlencode(parameters)


class Api(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.channel = f"serve-api-{os.getpid()}"
        cls.enterClassContext(held_channel(cls.channel))
        lines = "".join(f"k{n:04d}\t{n}\n" for n in range(450)) + "".join(f"{h}\t{h}\n" for h in HOSTILE)
        tool("load", cls.channel, "--plain", input=lines.encode())
        cls.server = cls.enterClassContext(server())

    def get(self, path):
        return request(self.server.base, path, headers=self.server.cookie)

    def test_the_channels_come_with_the_fields_of_channels_json(self):
        status, body = self.get("/api/channels")
        self.assertEqual(status, 200)
        row = next(c for c in body["channels"] if c["channel"] == self.channel)
        # `channels` lists every channel of this user and fails when one of
        # them is damaged, which other tests running beside this one make on
        # purpose: only this channel's line counts here.
        listed = next(json.loads(line) for line in tool("channels", "--json", check=False).stdout.splitlines()
                      if json.loads(line)["channel"] == self.channel)
        self.assertEqual(list(row), list(listed))
        self.assertEqual((row["state"], row["pairs"]), ("held", 452))

    def test_pairs_come_in_bounded_pages_with_a_prefix(self):
        status, body = self.get("/api/pairs?" + query(channel=self.channel, offset=400, limit=100))
        self.assertEqual(status, 200)
        self.assertEqual((body["total"], len(body["pairs"])), (452, 52))
        # A page is the pairs at its positions, as `dump` lists them: on Linux
        # a pair that another test stored with a value of another length has
        # left its place for the end.
        dumped = [json.loads(line) for line in tool("dump", self.channel, "--json").stdout.splitlines()]
        self.assertEqual([(p["position"], p["key"]) for p in body["pairs"]],
                         [(p["position"], p["key"]) for p in dumped[400:]])
        self.assertEqual(set(body["pairs"][0]), {"position", "key", "value", "age_ms", "number"})
        status, body = self.get("/api/pairs?" + query(channel=self.channel, prefix="k01"))
        self.assertEqual([p["key"] for p in body["pairs"]], [f"k01{n:02d}" for n in range(100)])
        status, body = self.get("/api/pairs?" + query(channel=self.channel, prefix="<"))
        self.assertEqual([(p["key"], p["value"]) for p in body["pairs"]], [(HOSTILE[0], HOSTILE[0])])

    def test_texts_come_with_the_escaped_form_that_dump_prints_and_numbers_as_the_library_reads_them(self):
        cases = [("1,25", 1.25), ("1.25", 1.25), (" -7 ", -7), ("+2e3", 2000), (",5", 0.5), ("1,000.5", None),
                 ("3,5,7", None), ("+-1", None), ("inf", None), ("running", None), ("", None),
                 *[(text, None) for text in SPOOFING]]
        spoofing_key = next(iter(SPOOFING))
        self.addCleanup(tool, "del", self.channel, spoofing_key)
        self.addCleanup(tool, "wipe", self.channel, "number")  # the channel's count stays that of the other tests
        for n, (value, _) in enumerate(cases):
            tool("set", self.channel, f"number{n:02d}", value)
        tool("set", self.channel, spoofing_key, "x")
        deadline = time.monotonic() + 10
        while len(self.get("/api/pairs?" + query(channel=self.channel, prefix="admin"))[1]["pairs"]) == 0:
            self.assertLess(time.monotonic(), deadline, "the pairs sampled")  # once every interval
            time.sleep(0.1)
        status, body = self.get("/api/pairs?" + query(channel=self.channel, prefix="number"))
        self.assertEqual(len(body["pairs"]), len(cases))
        for (value, number), pair in zip(cases, body["pairs"]):
            with self.subTest(value=value):
                self.assertEqual(pair["number"], number)
                self.assertEqual(pair.get("value_shown", value), SPOOFING.get(value, value))
        status, body = self.get("/api/pairs?" + query(channel=self.channel, prefix="admin"))
        self.assertEqual(body["pairs"][0]["key_shown"], SPOOFING[spoofing_key])
        self.assertIn(SPOOFING[spoofing_key], tool("dump", self.channel).stdout.decode())

    def test_a_number_keeps_a_history_and_a_change_comes_through_the_event_stream(self):
        tool("set", self.channel, "k0001", "41.5")
        self.get("/api/pairs?" + query(channel=self.channel))
        next_event = events(self.server.base, "/api/events?" + query(channel=self.channel, prefix="k0001"),
                            self.server.cookie)
        self.assertEqual(next_event.answer.headers["Content-Type"], "text/event-stream")
        self.assertEqual(next_event()[1]["pairs"][0]["value"], "41.5")
        tool("set", self.channel, "k0001", "42")
        began = time.monotonic()
        self.assertEqual(next_event()[1]["pairs"][0]["value"], "42")
        self.assertLess(time.monotonic() - began, 1.0)
        next_event.answer.close()
        status, body = self.get("/api/history?" + query(channel=self.channel, key="k0001"))
        values = [value for _, value in body["samples"]]
        self.assertEqual(status, 200)
        self.assertIn(41.5, values)
        self.assertEqual(values[-1], 42)

    def test_bad_requests_get_a_clear_4xx_and_the_server_lives_on(self):
        long_text = "x" * 5000
        cases = [
            ("/api/pairs", 400, "no channel"),
            ("/api/pairs?" + query(channel="nobody-holds-this"), 404, "no process holds"),
            ("/api/pairs?" + query(channel=""), 400, ""),
            ("/api/pairs?" + query(channel=long_text), 414, "longer than"),
            ("/api/pairs?" + query(channel=self.channel, limit=0), 400, "between"),
            ("/api/pairs?" + query(channel=self.channel, limit=1001), 400, "between"),
            ("/api/pairs?" + query(channel=self.channel, limit="ten"), 400, "whole number"),
            ("/api/pairs?" + query(channel=self.channel, offset=-1), 400, "whole number"),
            ("/api/pairs?" + query(channel=self.channel, offset="99999999999999999999"), 400, "whole number"),
            ("/api/pairs?channel=" + self.channel + "&channel=other", 400, "twice"),
            ("/api/pairs?channel=a%00b", 400, ""),
            ("/api/pairs?channel=%ff%fe", 404, ""),
            ("/api/history?" + query(channel=self.channel), 400, "no key"),
            ("/api/events?" + query(channel=self.channel, limit=100000), 400, "between"),
            ("/api/nothing", 404, ""),
            ("/../../etc/passwd", 404, ""),
        ]
        for path, status, words in cases:
            with self.subTest(path=path[:80]):
                got, body = self.get(path)
                self.assertEqual(got, status)
                self.assertIn(words, body["error"])
        raw = [b"GARBAGE\r\n\r\n", b"GET / HTTP/1.1\r\nHost: " + b"h" * 100000 + b"\r\n\r\n", b"\x00\xff" * 50]
        for data in raw:
            with socket.create_connection(("127.0.0.1", int(self.server.base.rsplit(":", 1)[1])), 5) as raw_socket:
                raw_socket.sendall(data)
                raw_socket.shutdown(socket.SHUT_WR)
                answer = raw_socket.recv(100)
                self.assertTrue(answer == b"" or answer.startswith(b"HTTP/1.1 4"), answer)
        self.assertEqual(self.get("/api/channels")[0], 200)
        self.assertIsNone(self.server.poll())

    def test_a_page_of_another_site_or_port_cannot_read_through_the_browser(self):
        cases = [({"Host": "attacker.example:80"}, 421),  # a name pointed at loopback
                 ({"Origin": "http://127.0.0.1:8080"}, 403),  # another port: same site, so the cookie comes
                 ({"Origin": self.server.base}, 200)]
        for headers, status in cases:
            with self.subTest(headers=headers):
                self.assertEqual(request(self.server.base, "/api/channels", headers={**self.server.cookie,
                                                                                      **headers})[0], status)

    def test_read_only_by_default(self):
        status, body = request(self.server.base, "/api/set", data=query(channel=self.channel, key="a",
                                                                         value="b").encode(),
                               headers={**self.server.cookie, "Origin": self.server.base})
        self.assertEqual(status, 403)
        self.assertIn("read-only", body["error"])


class Writes(unittest.TestCase):
    def test_a_change_needs_the_token_and_the_pages_own_origin(self):
        channel = f"serve-writes-{os.getpid()}"
        with held_channel(channel), server("--allow-writes") as process:
            data = query(channel=channel, key="door", value="open").encode()
            cases = [
                ({"Origin": process.base}, 401, "token"),
                ({"Origin": process.base, "Cookie": f"zelvik_{process.port}={'0' * 32}"}, 401, "token"),
                ({"Origin": "http://attacker.example", **process.cookie}, 403, "own page"),
                (process.cookie, 403, "origin"),
            ]
            for headers, status, words in cases:
                with self.subTest(headers=headers):
                    got, body = request(process.base, "/api/set", data=data, headers=headers)
                    self.assertEqual((got, words in body["error"]), (status, True))
            self.assertEqual(subprocess.run([TOOL, "exists", channel, "door"], capture_output=True).returncode, 1)
            headers = {"Origin": process.base, **process.cookie}
            self.assertEqual(request(process.base, "/api/set", data=data, headers=headers)[0], 200)
            self.assertEqual(tool("get", channel, "door").stdout, b"open\n")
            self.assertEqual(request(process.base, "/api/delete", data=query(channel=channel, key="door").encode(),
                                     headers=headers)[0], 200)
            self.assertEqual(request(process.base, "/api/delete", data=query(channel=channel, key="door").encode(),
                                     headers=headers)[0], 404)


# Asks the server at HOST:PORT (argv[1]) for each [method, path] of the JSON
# list in argv[2], without the token, again every half second until its
# standard input ends, and prints every [status, body] it got.
STRANGER = """import http.client, json, select, sys
answers = []
while True:
    for method, path in json.loads(sys.argv[2]):
        connection = http.client.HTTPConnection(sys.argv[1], timeout=10)
        connection.request(method, path, body="channel=c&key=k&value=v" if method == "POST" else None)
        answer = connection.getresponse()
        answers.append([answer.status, answer.read().decode()])
        connection.close()
    if select.select([sys.stdin], [], [], 0.5)[0]:
        break
print(json.dumps(answers))
"""


def routes(channel):
    """Every route of the server, as [method, path]."""
    return [["GET", path] for path in ["/", "/page.js", "/page.css", "/?token=" + "0" * 32, "/api/channels",
                                       "/api/pairs?" + query(channel=channel),
                                       "/api/history?" + query(channel=channel, key="k"),
                                       "/api/events?" + query(channel=channel), "/api/nothing"]] + \
        [["POST", "/api/set"], ["POST", "/api/delete"]]


class Access(unittest.TestCase):
    """Who gets an answer: only requests that show the token."""

    @classmethod
    def setUpClass(cls):
        cls.nobody = second_user.nobody()

    def setUp(self):
        self.channel = f"serve-access-{os.getpid()}"

    def stranger(self, process, paths, as_nobody=True, rounds_until_stdin_ends=False):
        """The STRANGER script, as nobody or as this user: its Popen, or its
        answers."""
        if as_nobody and self.nobody is None:
            self.skipTest(second_user.absence(self.nobody))
        command = (self.nobody.words if as_nobody else []) + \
            [sys.executable, "-c", STRANGER, f"127.0.0.1:{process.port}", json.dumps(paths)]
        if rounds_until_stdin_ends:
            return subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        return json.loads(subprocess.run(command, input=b"", capture_output=True, check=True, timeout=60).stdout)

    def test_without_the_token_every_route_gets_the_same_short_401_and_another_user_too(self):
        with held_channel(self.channel), server("--allow-writes") as process:
            for as_nobody in (False, True):
                with self.subTest(as_nobody=as_nobody):
                    answers = self.stranger(process, routes(self.channel), as_nobody)
                    self.assertEqual(len(answers), len(routes(self.channel)))
                    self.assertEqual({status for status, _ in answers}, {401})
                    self.assertEqual(len({body for _, body in answers}), 1, answers)
                    self.assertNotIn(self.channel, answers[0][1])
                    self.assertNotIn(process.token, answers[0][1])

    def test_the_token_counts_only_where_the_page_and_scripts_show_it(self):
        wrong = "0" * 32
        with held_channel(self.channel), server() as process:
            path = "/api/pairs?" + query(channel=self.channel)
            cases = [
                ({}, path, 401),
                ({"Cookie": f"zelvik_{process.port}={wrong}"}, path, 401),
                ({"Cookie": f"zelvik_{process.port + 1}={process.token}"}, path, 401),  # another port's cookie
                ({"Authorization": "Bearer " + wrong}, path, 401),
                ({}, path + "&token=" + process.token, 401),  # in the address of the page only
                ({"Cookie": f"zelvik_{process.port}={wrong}; zelvik_{process.port}={process.token}"}, path, 200),
                ({"Authorization": "Bearer " + process.token}, path, 200),
                (process.cookie, path, 200),
            ]
            for headers, target, status in cases:
                with self.subTest(headers=headers, target=target):
                    self.assertEqual(request(process.base, target, headers=headers)[0], status)
            connection = http.client.HTTPConnection(f"127.0.0.1:{process.port}", timeout=10)
            connection.request("GET", "/?channel=c&token=" + process.token)
            answer = connection.getresponse()
            self.addCleanup(connection.close)
            self.assertEqual((answer.status, answer.getheader("Location")), (303, "/?channel=c"))
            self.assertEqual(answer.getheader("Set-Cookie"),
                             f"zelvik_{process.port}={process.token}; HttpOnly; SameSite=Strict; Path=/")

    def test_requests_without_the_token_keep_no_channel_alive(self):
        with server() as process:
            with held_channel(self.channel):
                self.assertEqual(request(process.base, "/api/pairs?" + query(channel=self.channel),
                                         headers=process.cookie)[0], 200)
            self.assertTrue(channel_held(self.channel))  # by the server, for 10 s after the owner's last ask
            asking = self.stranger(process, [r for r in routes(self.channel) if "channel=" in r[1]],
                                   rounds_until_stdin_ends=True)
            try:
                deadline = time.monotonic() + 60
                while channel_held(self.channel):
                    self.assertLess(time.monotonic(), deadline, "the channel that only requests without the "
                                    "token ask for is still held")
                    time.sleep(0.5)
            finally:
                answers = json.loads(asking.communicate(b"", timeout=60)[0])
            self.assertGreater(len(answers), 9)
            self.assertEqual({status for status, _ in answers}, {401})


class SlowClients(unittest.TestCase):
    """Connections that take their time, or have no token, leave the owner
    served."""

    def test_slow_connections_and_streams_without_the_token_leave_the_owner_served_and_streaming(self):
        channel = f"serve-slow-{os.getpid()}"
        with held_channel(channel), server() as process:
            tool("set", channel, "level", "1")
            host = f"Host: 127.0.0.1:{process.port}\r\n".encode()
            stop = threading.Event()
            connections = []  # one entry a connection made

            def trickle():  # one header line every 2 s, and again when dropped
                while not stop.is_set():
                    connections.append(1)
                    with contextlib.suppress(OSError), socket.create_connection(("127.0.0.1", process.port), 5) as s:
                        s.sendall(b"GET /api/channels HTTP/1.1\r\n" + host)
                        while not stop.wait(2):
                            s.sendall(b"X-Slow: 1\r\n")

            def stream_without_token():  # an event stream, asked for again when refused
                while not stop.wait(0.5):
                    with contextlib.suppress(OSError), socket.create_connection(("127.0.0.1", process.port), 5) as s:
                        s.sendall(b"GET /api/events?" + query(channel=channel).encode() + b" HTTP/1.1\r\n" + host +
                                  b"\r\n")
                        while s.recv(4096) and not stop.is_set():
                            pass

            threads = [threading.Thread(target=trickle) for _ in range(70)] + \
                [threading.Thread(target=stream_without_token) for _ in range(48)]
            for thread in threads:
                thread.start()
            try:
                time.sleep(5)  # every slow connection is in and has sent lines
                for _ in range(5):
                    self.assertEqual(request(process.base, "/api/channels", headers=process.cookie)[0], 200)
                next_event = events(process.base, "/api/events?" + query(channel=channel), process.cookie)
                self.assertEqual(next_event()[0], "pairs")
                tool("set", channel, "level", "2")
                self.assertEqual(next_event()[1]["pairs"][0]["value"], "2")
                next_event.answer.close()
            finally:
                stop.set()
                for thread in threads:
                    thread.join(30)
            self.assertGreater(len(connections), 70, "the slow connections were dropped")

    def test_a_request_that_trickles_in_is_dropped_within_seconds(self):
        with server() as process, socket.create_connection(("127.0.0.1", process.port), 5) as s:
            s.settimeout(0.3)
            s.sendall(f"GET /api/channels HTTP/1.1\r\nHost: 127.0.0.1:{process.port}\r\n".encode())
            began = time.monotonic()
            answer = None
            while answer is None and time.monotonic() - began < 30:
                with contextlib.suppress(socket.timeout):
                    s.sendall(b"X-Slow: 1\r\n")  # well within the read timeout of each pause
                    answer = s.recv(4096)
            self.assertLess(time.monotonic() - began, 15)
            self.assertTrue(answer == b"" or answer.startswith(b"HTTP/1.1 4"), answer)

    def test_the_owners_newest_event_stream_is_served_and_the_oldest_gives_way(self):
        channel = f"serve-streams-{os.getpid()}"
        with held_channel(channel), server() as process:
            tool("set", channel, "level", "1")
            path = "/api/events?" + query(channel=channel)
            streams = []
            for _ in range(MOST_STREAMS + 1):
                streams.append(events(process.base, path, process.cookie))
                self.assertEqual(streams[-1]()[0], "pairs")
            self.assertEqual(streams[0]()[0], "superseded")
            self.assertIsNone(streams[0]())
            tool("set", channel, "level", "2")
            self.assertEqual(streams[-1]()[1]["pairs"][0]["value"], "2")
            for next_event in streams:
                next_event.answer.close()


def read_text(path):
    with open(path) as file:
        return file.read()


class Browser:
    """Headless Chromium with one page, driven through the DevTools protocol."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="zelvik-chromium-")
        command = [shutil.which("chromium"), "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   f"--user-data-dir={self.profile}", "--remote-debugging-port=0", "--window-size=1100,800",
                   "about:blank"]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")
        self.process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + 30
        while not os.path.exists(port_file) or "\n" not in read_text(port_file):
            if time.monotonic() > deadline:
                raise AssertionError("chromium did not start")
            time.sleep(0.1)
        port = read_text(port_file).split()[0]
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list") as answer:
            page = next(t for t in json.loads(answer.read()) if t["type"] == "page")
        self.socket = websocket.create_connection(page["webSocketDebuggerUrl"], timeout=30,
                                                  suppress_origin=True)
        self.next_id = 0
        self.dialogs = []
        self.call("Page.enable")

    def call(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("method") == "Page.javascriptDialogOpening":
                self.dialogs.append(message["params"]["message"])
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise AssertionError(message["error"])
                return message["result"]

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        return result["result"].get("value")

    def wait_for(self, expression, timeout, what):
        deadline = time.monotonic() + timeout
        while not self.evaluate(expression):
            if time.monotonic() > deadline:
                raise AssertionError(f"{what} within {timeout} s")
            time.sleep(0.05)
        return time.monotonic()

    def close(self):
        self.socket.close()
        self.process.terminate()
        self.process.wait(10)
        shutil.rmtree(self.profile, ignore_errors=True)


class Page(unittest.TestCase):
    """One page in headless Chromium, opened at the printed address, on a
    channel whose name and pairs hold hostile and spoofing text."""

    @classmethod
    def setUpClass(cls):
        cls.channel = f"serve-page-{os.getpid()}-\u202egnp.exe"
        cls.channel_shown = f"serve-page-{os.getpid()}-\\u202egnp.exe"
        cls.enterClassContext(held_channel(cls.channel))
        for key, value in [("temperature", "20.5"), ("pressure", "1013"), ("status", "running"),
                           ("comma", "1,25"), ("long", "x" * 4997 + "end"),
                           *[(h, h) for h in HOSTILE], *[(text, text) for text in SPOOFING]]:
            tool("set", cls.channel, key, value)
        cls.server = cls.enterClassContext(server())
        cls.browser = Browser()
        cls.addClassCleanup(cls.browser.close)
        cls.browser.call("Page.navigate", url=f"{cls.server.address}&channel={urllib.parse.quote(cls.channel)}")
        cls.browser.wait_for(f"[...document.querySelectorAll('#channels td')].some(c => c.textContent === "
                             f"{json.dumps(cls.channel_shown)})", 10, "the channel listed")
        cls.browser.wait_for(f"{cls.cells}.includes('running')", 10, "the pairs shown")

    cells = "[...document.querySelectorAll('#pairs td')].map(c => c.textContent)"

    def cell(self, key):
        """An expression for the value cell of the row of `key`."""
        return (f"[...document.querySelectorAll('#pairs tr')].find(r => r.cells[0].textContent === "
                f"{json.dumps(key)}).cells[1]")

    def test_the_token_leaves_the_address_for_a_cookie_that_the_script_cannot_read(self):
        self.assertNotIn("token", self.browser.evaluate("location.href"))
        self.assertIn("channel=", self.browser.evaluate("location.href"))
        self.assertEqual(self.browser.evaluate("document.cookie"), "")

    def test_hostile_text_shows_as_text_and_spoofing_characters_escaped_as_dump_prints_them(self):
        shown = self.browser.evaluate(self.cells)
        for text in HOSTILE:
            self.assertIn(text, shown)
        for escaped in SPOOFING.values():
            self.assertEqual(shown.count(escaped), 2)  # as key and as value
        self.assertEqual(self.browser.evaluate("document.querySelector('#pairs-title').textContent"),
                         "Channel " + self.channel_shown)
        page_text = self.browser.evaluate("document.body.textContent")
        for character in "\u202e\u200b\u200f\ufeff":
            self.assertNotIn(character, page_text)
        self.assertEqual(self.browser.evaluate("document.querySelectorAll('img, #pairs script').length"), 0)
        self.assertEqual(self.browser.dialogs, [])

    def test_a_long_value_is_cut_and_shows_whole_on_demand(self):
        cut = self.browser.evaluate(f"{self.cell('long')}.textContent")
        self.assertTrue(cut.startswith("x" * 200) and "x" * 201 not in cut, cut)
        self.assertIn("\u2026 show all 5000 characters", cut)
        self.assertLess(self.browser.evaluate(f"{self.cell('long')}.getBoundingClientRect().height"), 200)
        self.browser.evaluate(f"{self.cell('long')}.querySelector('button').click()")
        self.assertIn("x" * 4997 + "end", self.browser.evaluate(f"{self.cell('long')}.textContent"))
        self.browser.evaluate(f"{self.cell('long')}.querySelector('button').click()")
        self.assertNotIn("end", self.browser.evaluate(f"{self.cell('long')}.textContent"))

    def test_changes_show_within_a_second_and_numbers_get_a_plot_with_a_decimal_comma_too(self):
        for value in ["21.0", "22.5", "21.75", "23.0"]:
            tool("set", self.channel, "temperature", value)
            began = time.monotonic()
            seen = self.browser.wait_for(f"{self.cells}.includes('{value}')", 5, f"the value {value} shown")
            self.assertLess(seen - began, 1.0)
            time.sleep(0.3)
        plotted = self.browser.evaluate("[...document.querySelectorAll('#pairs tr')].filter(r => "
                                        "r.querySelector('svg.spark')).map(r => r.cells[0].textContent)")
        self.assertEqual(sorted(plotted), ["comma", "pressure", "temperature"])
        if SCREENSHOT:
            shot = self.browser.call("Page.captureScreenshot", format="png")
            with open(SCREENSHOT, "wb") as file:
                file.write(base64.b64decode(shot["data"]))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--screenshot")
    options, rest = parser.parse_known_args()
    TOOL = os.path.join(options.build, "zelvik")
    SCREENSHOT = options.screenshot
    unittest.main(argv=[sys.argv[0], *rest])
