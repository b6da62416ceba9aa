"""What `zelvik serve` costs: the rate of a writer of a 10,000-pair channel
alone and while ten viewers watch the channel through the event stream at the
default interval, and the server's processor time meanwhile.

    ZELVIK_LIBRARY=build/native/libzelvik.so PYTHONPATH=python \\
        /usr/bin/python3 bench/serve_cost.py build/native/zelvik [SECONDS]

The writer is Python (the package in python/), so its own calls weigh more
than in a C++ writer: the slowdown it sees is the server's lock holds
measured against a slow writer. Written to docs/PERFORMANCE.md by hand."""
import os
import random
import socket
import subprocess
import sys
import threading
import time
import urllib.request

import zelvik

TOOL = sys.argv[1]
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 10
PAIRS = 10000
VIEWERS = 10
CHANNEL = f"serve-cost-{os.getpid()}"


def write_rate(channel, seconds):
    keys = [f"sensor{n:05d}" for n in range(PAIRS)]
    writes = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for _ in range(100):
            channel[random.choice(keys)] = f"{random.random() * 100:.3f}"
        writes += 100
    return writes / seconds


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as file:
        fields = file.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def viewer(base, stop):
    with urllib.request.urlopen(f"{base}/api/events?channel={CHANNEL}", timeout=30) as stream:
        for _ in stream:
            if stop.is_set():
                return


def main():
    with zelvik.Channel(CHANNEL, 20) as channel:
        for n in range(PAIRS):
            channel[f"sensor{n:05d}"] = "0"
        alone = write_rate(channel, SECONDS)
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        server = subprocess.Popen([TOOL, "serve", "--port", str(port)], stdout=subprocess.PIPE)
        server.stdout.readline()
        stop = threading.Event()
        viewers = [threading.Thread(target=viewer, args=(f"http://127.0.0.1:{port}", stop), daemon=True)
                   for _ in range(VIEWERS)]
        for thread in viewers:
            thread.start()
        time.sleep(1)
        cpu_before, began = cpu_seconds(server.pid), time.monotonic()
        watched = write_rate(channel, SECONDS)
        cpu = (cpu_seconds(server.pid) - cpu_before) / (time.monotonic() - began)
        stop.set()
        server.terminate()
        server.wait(20)
    print(f"writer alone: {alone:.0f} sets/s")
    print(f"writer with {VIEWERS} viewers: {watched:.0f} sets/s ({(1 - watched / alone) * 100:.1f}% slower)")
    print(f"server: {cpu:.2f} of a core")


main()
