"""A long-running script stays flat: every text the library hands out is a
copy that its handle keeps until it is given back, and the package gives
each back as soon as it is read. Left in the handle, the reads below would
keep some 60 MiB."""

import os

import zelvik

VALUE = "v" * 1024
ROUNDS = 50000


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def work(channel, rounds):
    for round_ in range(rounds):
        channel["reading"] = VALUE
        assert channel["reading"] == VALUE
        assert channel.get("missing") is None
        channel.get_float_strict("number")
        if round_ % 10 == 0:
            assert len(list(channel.items())) == 2 and len(list(channel.values())) == 2
            zelvik.md5(VALUE)
            zelvik.channels()


def test_memory_stays_flat_over_a_long_loop_of_reads(channel):
    channel["number"] = "21,5"
    work(channel, ROUNDS // 10)         # the interpreter's own caches fill first
    before = resident_bytes()
    work(channel, ROUNDS)
    grown = resident_bytes() - before
    assert grown < 4 * 1024 * 1024, f"grew by {grown} bytes over {ROUNDS} rounds"
