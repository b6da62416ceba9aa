"""`zelvik serve` end to end: the server started by the test on a free
loopback port and stopped by it, its JSON API through an HTTP client (pages,
prefix, history, the event stream, a table of bad requests, writes and their
token and origin), and the page in headless Chromium driven through the
DevTools protocol: it lists the channel, shows a value that another process
changes within a second, and shows hostile keys and values as text.

    serve_test.py --build DIR [--screenshot PATH]"""
import argparse
import base64
import contextlib
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

import websocket  # Debian's python3-websocket

TOOL = None
SCREENSHOT = None
HOSTILE = ["<img src=x onerror=alert(1)>", '"><script>alert(2)</script>']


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
    port = free_port()
    with started("serve", "--port", str(port), *options) as process:
        lines = [process.stdout.readline().decode()]
        if "--allow-writes" in options:
            lines += [process.stdout.readline().decode(), process.stdout.readline().decode()]
        assert lines[0].startswith("serving the channels at"), (lines, process.stderr.read())
        process.base = f"http://127.0.0.1:{port}"
        process.lines = lines
        yield process


def request(base, path, data=None, headers=None):
    """(status, JSON body) of a request."""
    call = urllib.request.Request(base + path, data=data, headers=headers or {})
    try:
        with urllib.request.urlopen(call, timeout=10) as answer:
            return answer.status, json.loads(answer.read())
    except urllib.error.HTTPError as error:
        return error.code, json.loads(error.read())


def query(**parameters):
    return urllib.parse.urlencode(parameters)


class Api(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.channel = f"serve-api-{os.getpid()}"
        cls.holding = held_channel(cls.channel)
        cls.holding.__enter__()
        lines = "".join(f"k{n:04d}\t{n}\n" for n in range(450)) + "".join(f"{h}\t{h}\n" for h in HOSTILE)
        tool("load", cls.channel, "--plain", input=lines.encode())
        cls.serving = server()
        cls.server = cls.serving.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.serving.__exit__(None, None, None)
        cls.holding.__exit__(None, None, None)

    def get(self, path):
        return request(self.server.base, path)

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
        self.assertEqual(body["pairs"][0]["key"], "k0400")
        self.assertEqual(set(body["pairs"][0]), {"position", "key", "value", "age_ms", "number"})
        status, body = self.get("/api/pairs?" + query(channel=self.channel, prefix="k01"))
        self.assertEqual([p["key"] for p in body["pairs"]], [f"k01{n:02d}" for n in range(100)])
        status, body = self.get("/api/pairs?" + query(channel=self.channel, prefix="<"))
        self.assertEqual([(p["key"], p["value"]) for p in body["pairs"]], [(HOSTILE[0], HOSTILE[0])])

    def test_a_number_keeps_a_history_and_a_change_comes_through_the_event_stream(self):
        tool("set", self.channel, "k0001", "41.5")
        self.get("/api/pairs?" + query(channel=self.channel))
        stream = urllib.request.urlopen(self.server.base + "/api/events?" + query(channel=self.channel,
                                                                                   prefix="k0001"), timeout=10)
        self.assertEqual(stream.headers["Content-Type"], "text/event-stream")

        def next_pairs():
            for line in stream:
                if line.startswith(b"data: "):
                    return json.loads(line[6:])["pairs"]
        self.assertEqual(next_pairs()[0]["value"], "41.5")
        tool("set", self.channel, "k0001", "42")
        began = time.monotonic()
        self.assertEqual(next_pairs()[0]["value"], "42")
        self.assertLess(time.monotonic() - began, 1.0)
        stream.close()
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

    def test_a_page_of_another_site_cannot_read_through_a_name_pointed_at_loopback(self):
        status, body = request(self.server.base, "/api/channels", headers={"Host": "attacker.example:80"})
        self.assertEqual(status, 421)

    def test_read_only_by_default(self):
        status, body = request(self.server.base, "/api/set", data=query(channel=self.channel, key="a",
                                                                         value="b").encode())
        self.assertEqual(status, 403)
        self.assertIn("read-only", body["error"])


class Writes(unittest.TestCase):
    def test_a_change_needs_the_printed_token_and_the_pages_own_origin(self):
        channel = f"serve-writes-{os.getpid()}"
        with held_channel(channel), server("--allow-writes") as process:
            token = process.lines[1].split("token ")[1].split(";")[0]
            own = process.base.replace("http://", "")
            data = query(channel=channel, key="door", value="open").encode()
            cases = [
                ({"Origin": process.base}, 403, "token"),
                ({"Origin": process.base, "X-Zelvik-Token": "0" * 32}, 403, "token"),
                ({"Origin": "http://attacker.example", "X-Zelvik-Token": token}, 403, "origin"),
                ({"X-Zelvik-Token": token}, 403, "origin"),
            ]
            for headers, status, words in cases:
                with self.subTest(headers=headers):
                    got, body = request(process.base, "/api/set", data=data, headers=headers)
                    self.assertEqual((got, words in body["error"]), (status, True))
            self.assertEqual(subprocess.run([TOOL, "exists", channel, "door"], capture_output=True).returncode, 1)
            headers = {"Origin": "http://" + own, "X-Zelvik-Token": token}
            self.assertEqual(request(process.base, "/api/set", data=data, headers=headers)[0], 200)
            self.assertEqual(tool("get", channel, "door").stdout, b"open\n")
            self.assertEqual(request(process.base, "/api/delete", data=query(channel=channel, key="door").encode(),
                                     headers=headers)[0], 200)
            self.assertEqual(request(process.base, "/api/delete", data=query(channel=channel, key="door").encode(),
                                     headers=headers)[0], 404)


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
    def test_the_page_lists_the_channel_shows_changes_within_a_second_and_hostile_text_as_text(self):
        channel = f"serve-page-{os.getpid()}"
        with held_channel(channel), server() as process:
            for key, value in [("temperature", "20.5"), ("pressure", "1013"), ("status", "running"),
                               *[(h, h) for h in HOSTILE]]:
                tool("set", channel, key, value)
            browser = Browser()
            try:
                browser.call("Page.navigate", url=f"{process.base}/?channel={urllib.parse.quote(channel)}")
                cells = "[...document.querySelectorAll('#pairs td')].map(c => c.textContent)"
                browser.wait_for(f"[...document.querySelectorAll('#channels td')].some(c => c.textContent === "
                                 f"{json.dumps(channel)})", 10, "the channel listed")
                browser.wait_for(f"{cells}.includes('running')", 10, "the pairs shown")
                shown = browser.evaluate(cells)
                for text in HOSTILE:
                    self.assertIn(text, shown)
                self.assertEqual(browser.evaluate("document.querySelectorAll('img, #pairs script').length"), 0)
                for value in ["21.0", "22.5", "21.75", "23.0"]:
                    tool("set", channel, "temperature", value)
                    began = time.monotonic()
                    seen = browser.wait_for(f"{cells}.includes('{value}')", 5, f"the value {value} shown")
                    self.assertLess(seen - began, 1.0)
                    time.sleep(0.3)
                self.assertEqual(browser.evaluate("document.querySelectorAll('#pairs svg.spark').length"), 2)
                self.assertEqual(browser.dialogs, [])
                if SCREENSHOT:
                    shot = browser.call("Page.captureScreenshot", format="png")
                    with open(SCREENSHOT, "wb") as file:
                        file.write(base64.b64decode(shot["data"]))
            finally:
                browser.close()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--screenshot")
    options, rest = parser.parse_known_args()
    TOOL = os.path.join(options.build, "zelvik")
    SCREENSHOT = options.screenshot
    unittest.main(argv=[sys.argv[0], *rest])
