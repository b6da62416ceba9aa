"""Processes sharing a channel through the package: a writer in one, a
reader in another, each holding the channel while the other looks, since a
channel lives only while some process holds it. And a child made with
fork(), which must leave its parent's handles alone."""

import json
import multiprocessing
import os
import subprocess
import sys

from conftest import PACKAGE_SOURCE, unique_name

import zelvik

PAIRS = {"temperature": "21,5", "city": "Zürich", "日本": "東京", "empty": ""}

# Opens the channel, stores PAIRS, says so and holds the channel until a line
# comes on its standard input; then prints the key "reply" as the other
# process stored it, and closes.
WRITER = """import json, sys
import zelvik
with zelvik.Channel(sys.argv[1]) as channel:
    for key, value in json.loads(sys.argv[2]).items():
        channel[key] = value
    print(json.dumps({"created": channel.created}), flush=True)
    sys.stdin.readline()
    print(json.dumps({"reply": channel.get("reply")}), flush=True)
"""


def start_writer(name):
    return subprocess.Popen([sys.executable, "-c", WRITER, name, json.dumps(PAIRS)], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True, env=dict(os.environ, PYTHONPATH=PACKAGE_SOURCE))


def test_a_reader_sees_what_a_writer_process_stored_and_the_writer_sees_its_reply():
    name = unique_name("writer")
    writer = start_writer(name)
    try:
        assert json.loads(writer.stdout.readline()) == {"created": True}
        with zelvik.Channel(name) as reader:
            assert not reader.created
            assert dict(reader.items()) == PAIRS
            assert list(reader) == list(PAIRS)
            assert reader.get_float("temperature") == 21.5
            assert reader.age_ms("city") < 30000
            assert name in zelvik.channels()
            reader["reply"] = "thanks, ünïcode too"
            writer.stdin.write("go\n")
            writer.stdin.flush()
            assert json.loads(writer.stdout.readline()) == {"reply": "thanks, ünïcode too"}
    finally:
        writer.stdin.close()
        assert writer.wait(timeout=60) == 0
    # Both have let go: the channel and its pairs are gone.
    with zelvik.Channel(name) as again:
        assert again.created and len(again) == 0


def read_channel(name, results):
    """In a process of its own: what the channel holds, as it sees it."""
    with zelvik.Channel(name) as channel:
        results.put((channel.created, dict(channel.items())))


def test_a_multiprocessing_child_reads_what_its_parent_holds():
    name = unique_name("parent")
    spawn = multiprocessing.get_context("spawn")
    results = spawn.Queue()
    with zelvik.Channel(name) as channel:
        channel.update(PAIRS)
        child = spawn.Process(target=read_channel, args=(name, results))
        child.start()
        created, pairs = results.get(timeout=60)
        child.join(60)
    assert child.exitcode == 0
    assert (created, pairs) == (False, PAIRS)


def use_inherited_channel(channel, results):
    """In a child made with fork(): the parent's Channel refuses to work
    here, and closing it (as a normal exit or the garbage collector would)
    must leave the parent's handle alone."""
    try:
        channel["from child"] = "x"
        results.put("the parent's channel worked in the child")
    except zelvik.BadArgumentError as error:
        results.put(str(error))
    channel.close()


def test_a_forked_child_neither_uses_nor_closes_its_parents_channel():
    name = unique_name("forked")
    fork = multiprocessing.get_context("fork")
    results = fork.Queue()
    with zelvik.Channel(name) as channel:
        channel["kept"] = "yes"
        child = fork.Process(target=use_inherited_channel, args=(channel, results))
        child.start()
        message = results.get(timeout=60)
        child.join(60)
        assert child.exitcode == 0
        assert f"was opened by process {os.getpid()}" in message
        # Had the child closed the handle, the registry would have lost the
        # parent's registration.
        assert name in zelvik.channels()
        assert channel["kept"] == "yes" and "from child" not in channel


def count_up(name, times):
    """In a process of its own: adds 1 to the counter `times` times."""
    with zelvik.Channel(name) as channel:
        for _ in range(times):
            channel.increment("counter")


def test_four_processes_counting_together_lose_no_increment():
    name = unique_name("counter")
    spawn = multiprocessing.get_context("spawn")
    with zelvik.Channel(name) as channel:
        workers = [spawn.Process(target=count_up, args=(name, 2500)) for _ in range(4)]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join(120)
        assert [worker.exitcode for worker in workers] == [0, 0, 0, 0]
        assert channel["counter"] == "10000"
