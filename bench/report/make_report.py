#!/usr/bin/python3
"""Writes docs/PERFORMANCE.md and its plot from one run of the benchmarks.

Reads the JSON files that Google Benchmark wrote (--benchmark_out) for the
native floor, the native exports, the side-by-side comparison and, when
given, the floor and exports under Wine. Every ratio in the report divides
two figures of the same run, but for the check against the baseline
(baseline.json beside this script), which holds zelvik's figures of an
earlier run. The hand-written part (method, choices, the optimisations and
what they gained) comes from notes.md beside this script.

With --save-baseline FILE it writes that baseline instead, from the
comparison it is given, and no report.
"""

import argparse
import json
import math
import os
import re
import subprocess
import sys

# Every figure below is an operation rate: items per second of wall-clock
# time, the median of the repetitions when the run made several.
SUFFIXES = re.compile(r"/(real_time|manual_time|iterations:\d+|repeats:\d+)")


def load(path):
    """Maps each benchmark's plain name to its rate, and returns the context."""
    if not path or not os.path.exists(path):
        return {}, {}
    with open(path) as f:
        data = json.load(f)
    rates, medians = {}, {}
    for bench in data.get("benchmarks", []):
        if bench.get("error_occurred"):
            continue
        name = SUFFIXES.sub("", bench.get("run_name", bench["name"]))
        rate = bench.get("items_per_second")
        if rate is None:
            continue
        if bench.get("run_type") == "aggregate":
            if bench.get("aggregate_name") == "median":
                medians[name] = rate
        else:
            rates.setdefault(name, rate)
    rates.update(medians)
    return rates, data.get("context", {})


def load_counters(path, family):
    """Maps the plain name of each benchmark of `family` to its counters (the
    median's, when the run made several repetitions)."""
    if not path or not os.path.exists(path):
        return {}
    with open(path) as f:
        data = json.load(f)
    counters = {}
    for bench in data.get("benchmarks", []):
        name = SUFFIXES.sub("", bench.get("run_name", bench["name"]))
        if bench.get("error_occurred") or not name.startswith(family + "/"):
            continue
        if bench.get("run_type") == "aggregate" and bench.get("aggregate_name") != "median":
            continue
        counters[name] = bench
    return counters


def ns(rate):
    return 1e9 / rate if rate else float("nan")


def fmt_ns(value):
    if value != value:
        return "—"
    if value >= 1e6:
        return f"{value / 1e6:.2f} ms"
    if value >= 1e3:
        return f"{value / 1e3:.2f} µs"
    return f"{value:.1f} ns"


def fmt_rate(rate):
    if not rate:
        return "—"
    for unit, scale in (("G", 1e9), ("M", 1e6), ("k", 1e3)):
        if rate >= scale:
            return f"{rate / scale:.2f} {unit}"
    return f"{rate:.0f}"


def fmt_ratio(value):
    if value is None or value != value:
        return "—"
    # Two significant digits below 0.1, which the changes that move records
    # reach, without an exponent.
    digits = 2 if value >= 0.1 or value <= 0 else 1 - math.floor(math.log10(value))
    return f"{value:.{digits}f}×"


def verdict_at_least(measured, target, strictly=False):
    """The verdict on a figure that must reach `target` (pass it, when
    `strictly`), and by how much it falls short when it does not."""
    if measured > target or (measured == target and not strictly):
        return "met"
    return f"**missed**, {target / measured:.2f}× short" if measured else "**missed**"


def verdict_at_most(measured, target):
    """The verdict on a figure that must stay within `target`, and by how much
    it is over when it is not."""
    return "met" if measured <= target else f"**missed**, {measured / target:.2f}× over"


class Report:
    def __init__(self):
        self.lines = []

    def add(self, *lines):
        self.lines.extend(lines)

    def table(self, header, rows):
        self.add("| " + " | ".join(header) + " |", "|" + "---|" * len(header))
        for row in rows:
            self.add("| " + " | ".join(str(cell) for cell in row) + " |")
        self.add("")

    def text(self):
        return "\n".join(self.lines) + "\n"


STORES = ["zelvik", "lmdb", "boost", "redis", "redis_pipelined"]
PEERS = STORES[1:]
STORE_TITLES = {
    "zelvik": "zelvik",
    "lmdb": "LMDB",
    "boost": "Boost.Interprocess",
    "redis": "Redis",
    "redis_pipelined": "Redis, pipelined",
}


# The single-process operations of the comparison, in the report's order.
OPS = [
    ("Fill", "fill (new keys)"),
    ("Set", "same-size set"),
    ("GetHit", "get hit"),
    ("GetMiss", "get miss"),
    ("ExistsHit", "exists hit"),
]
# The changes that move the records behind the changed one in a store that
# keeps its pairs back to back, with tables and targets of their own; the
# wipe removes every pair of a filled store and is told per pair removed.
MOVE_OPS = [
    ("SetResize", "set that changes the length"),
    ("DeleteReinsert", "delete and re-insert"),
]
OP_TITLES = dict(OPS + MOVE_OPS)
# The peers and sizes the single-process targets hold zelvik against.
TARGET_PEERS = ["lmdb", "boost"]
TARGET_SIZES = [10, 100, 1000, 10000, 100000]
# The mix whose process counts the several-process targets look at.
TARGET_MIX = "read_heavy"
SCALING_TARGET = 2.5
# The get hit held against the floor that is left without a lock.
GET_FLOOR_EXPORT = "Exports_GetHitRandom/pairs:10"
GET_FLOOR = "Floor_GetNoLock/pairs:10"
GET_FLOOR_LIMIT = 1.5
# The set that changes the length: ahead of the peers up to RESIZE_SIZES[-1]
# pairs, and there no slower than RESIZE_SCALING times itself at
# RESIZE_SIZES[0] pairs.
RESIZE_SIZES = [10, 100, 1000, 10000]
RESIZE_SCALING = 1.5
# One set that changes the length at a time, in channels held at a fill
# level (bench/exports/resize_latency_bench.cpp): the worst call in the
# largest channel.
LATENCY = "Exports_ResizeLatency"
LATENCY_TARGET_MIB = 20
LATENCY_LIMIT_NS = 5e6
# The increment: at INCREMENT_PAIRS pairs within INCREMENT_LIMIT times a
# same-size set of a pair in the middle of the channel, and on one key shared
# by four processes at least the rate of one.
INCREMENT_EXPORT = "Exports_Increment/pairs:100"
INCREMENT_SET = "Exports_SetSame/pairs:100/pos:50"
INCREMENT_LIMIT = 1.3
COUNTING_STORES = ["zelvik", "redis", "redis_pipelined"]
# zelvik's figures that a change of the store must not make slower, against
# the baseline: each may take at most BASELINE_SLOWDOWN times its time there.
BASELINE_FIGURES = re.compile(r"Compare_(Set|GetHit|GetMiss)/zelvik/\d+$|Compare_Mix/\w+/zelvik/procs:\d+/\d+$")
BASELINE_SLOWDOWN = 1.05


def compare_sizes(compare, op_titles=OP_TITLES):
    sizes = set()
    for name in compare:
        match = re.match(r"Compare_(\w+)/\w+/(\d+)$", name)
        if match and match.group(1) in op_titles:
            sizes.add(int(match.group(2)))
    return sorted(sizes)


def compare_ratio(compare, name_of_store):
    """zelvik's rate over the peer's for one benchmark name pattern, or None."""
    ours, theirs = compare.get(name_of_store("zelvik")), compare.get(name_of_store(None))
    return ours / theirs if ours and theirs else None


def mix_sizes(compare, mix):
    return sorted({int(m.group(1)) for m in (re.match(rf"Compare_Mix/{mix}/\w+/procs:\d+/(\d+)$", n)
                                             for n in compare) if m})


def mix_rate(compare, mix, store, procs, size):
    return compare.get(f"Compare_Mix/{mix}/{store}/procs:{procs}/{size}")


def crossover(compare, op, peer, sizes):
    """The store size beyond which `peer` serves `op` faster than zelvik:
    interpolated on log scales between the last size zelvik wins and the
    first it loses. None when zelvik wins at every measured size; 0 when it
    loses at the smallest."""
    previous = None
    for size in sizes:
        ours = compare.get(f"Compare_{op}/zelvik/{size}")
        theirs = compare.get(f"Compare_{op}/{peer}/{size}")
        if not ours or not theirs:
            continue
        ratio = math.log(ours / theirs)
        if ratio < 0:
            if previous is None:
                return 0
            size0, ratio0 = previous
            share = ratio0 / (ratio0 - ratio)
            return math.exp(math.log(size0) + share * (math.log(size) - math.log(size0)))
        previous = (size, ratio)
    return None


def fmt_crossover(value, sizes):
    if value is None:
        return f"none up to {sizes[-1]:,} pairs" if sizes else "—"
    if value == 0:
        return f"below {sizes[0]:,} pairs"
    return f"about {value:,.0f} pairs"


def floor_rows(exports, floor):
    """(label, export name, floor name, items) for each call whose floor is
    composed in floor_bench."""
    rows = []
    for pos, where in ((0, "front"), (50, "middle"), (99, "end")):
        rows.append((f"get hit, {where} (position {pos})", f"Exports_GetHit/pairs:100/pos:{pos}", f"Floor_Get/pos:{pos}"))
    for pos, where in ((0, "front"), (50, "middle"), (99, "end")):
        rows.append((f"set, same size, {where}", f"Exports_SetSame/pairs:100/pos:{pos}", f"Floor_Set/pos:{pos}"))
    for pos, where in ((0, "front"), (50, "middle"), (99, "end")):
        rows.append((f"exists hit, {where}", f"Exports_ExistsHit/pairs:100/pos:{pos}", f"Floor_Exists/pos:{pos}"))
    rows.append(("listing, one key per call", "Exports_ListKeys/pairs:100", "Floor_ListStep"))
    rows.append(("listing, one value per call", "Exports_ListValues/pairs:100", "Floor_ListValueStep"))
    return rows


def floor_section(report, exports, floor, title_suffix, limit):
    rows, ratios = [], []
    for label, export, base in floor_rows(exports, floor):
        ours, theirs = exports.get(export), floor.get(base)
        ratio = theirs / ours if ours and theirs else None
        if ratio is not None:
            ratios.append(ratio)
        rows.append((label, fmt_ns(ns(ours)), fmt_ns(ns(theirs)), fmt_ratio(ratio),
                     "" if ratio is None else ("yes" if ratio <= limit else "**no**")))
    report.table(["call, 100-pair channel" + title_suffix, "export", "floor", "export / floor", f"within {limit}×"], rows)
    return ratios


def platform_floor_table(report, floor):
    rows = []
    for name, label in (
        ("Floor_LockPair", "lock/unlock pair of a named mutex"),
        ("Floor_TickCount", "tick count"),
        ("Floor_PooledCopy/bytes:16", "pooled heap copy of 16 bytes (a key)"),
        ("Floor_PooledCopy/bytes:32", "pooled heap copy of 32 bytes (a value)"),
        ("Floor_Walk/pos:0", "header walk to position 0"),
        ("Floor_Walk/pos:50", "header walk to position 50"),
        ("Floor_Walk/pos:99", "header walk to position 99"),
        ("Floor_WalkFullChannel", "header walk over a full 20 MiB channel"),
        ("Floor_PassFullChannel", "plain pass over the same bytes"),
        (GET_FLOOR, "get with no lock: header walk to a random one of 10 records, bump-allocated copy of its value"),
    ):
        if name in floor:
            rows.append((label, fmt_ns(ns(floor[name]))))
    report.table(["floor piece", "time"], rows)


def exports_table(report, exports, lock_pair=None):
    header = ["benchmark", "time per item", "items per second"]
    if lock_pair:
        header.append("lock pairs")
    rows = []
    for name in sorted(exports):
        rate = exports[name]
        row = [f"`{name}`", fmt_ns(ns(rate)), fmt_rate(rate)]
        if lock_pair:
            row.append(f"{lock_pair / rate:.1f}")
        rows.append(row)
    report.table(header, rows)


def wide_table(report, exports):
    """Each W benchmark beside the A benchmark of the same name without the W."""
    rows = []
    for name in sorted(exports):
        head, _, rest = name.partition("/")
        if not head.endswith("W"):
            continue
        narrow = head[:-1] + ("/" + rest if rest else "")
        if narrow in exports:
            rows.append((f"`{head}`", rest or "", fmt_ns(ns(exports[narrow])), fmt_ns(ns(exports[name])),
                         fmt_ratio(exports[narrow] / exports[name])))
    if rows:
        report.table(["W export benchmark", "arguments", "A form", "W form", "W / A"], rows)


def store_table(report, labels, rates_by_row, fmt):
    """One row per label: each store's figure, then zelvik's rate over each
    peer's."""
    header = ["pairs"] + [STORE_TITLES[s] for s in STORES] + [f"zelvik / {STORE_TITLES[p]}" for p in PEERS]
    rows = []
    for label, rates in zip(labels, rates_by_row):
        ratios = [fmt_ratio(rates[0] / r if rates[0] and r else None) for r in rates[1:]]
        rows.append([label] + [fmt(r) for r in rates] + ratios)
    report.table(header, rows)


def plot(compare, sizes, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    figure, grid = plt.subplots(2, 3, figsize=(15, 8.4))
    axes = list(grid.flat)
    for axis, (op, title) in zip(axes, OPS):
        for store in STORES:
            points = [(s, compare.get(f"Compare_{op}/{store}/{s}")) for s in sizes]
            points = [(s, r) for s, r in points if r]
            if points:
                axis.plot([p[0] for p in points], [p[1] for p in points], marker="o", label=STORE_TITLES[store],
                          color=f"C{STORES.index(store)}",
                          linewidth=2.5 if store == "zelvik" else 1.5)
        axis.set_xscale("log")
        axis.set_yscale("log")
        axis.set_title(title + ", one process")
        axis.set_xlabel("pairs in the store")
        axis.set_ylabel("operations per second")
        axis.grid(True, which="both", alpha=0.3)
    axes[0].legend(fontsize="small")
    mix_axis = axes[len(OPS)]
    for size, style in zip(mix_sizes(compare, TARGET_MIX), ("-", "--", ":")):
        for store in ["zelvik"] + TARGET_PEERS:
            points = [(p, mix_rate(compare, TARGET_MIX, store, p, size)) for p in (1, 2, 4)]
            points = [(p, r) for p, r in points if r]
            if points:
                mix_axis.plot([p[0] for p in points], [p[1] for p in points], style, marker="o",
                              color=f"C{STORES.index(store)}",
                              label=f"{STORE_TITLES[store]}, {size:,} pairs",
                              linewidth=2.5 if store == "zelvik" else 1.5)
    mix_axis.set_yscale("log")
    mix_axis.set_xticks([1, 2, 4])
    mix_axis.set_title("nine gets to one set, all processes together")
    mix_axis.set_xlabel("processes")
    mix_axis.set_ylabel("operations per second")
    mix_axis.grid(True, which="both", alpha=0.3)
    mix_axis.legend(fontsize="small")
    figure.suptitle("16-byte keys, 32-byte values, uniform random keys")
    figure.tight_layout()
    figure.savefig(path, dpi=100)


def machine_text(path):
    """The lines `key: value` that scripts/bench-compare wrote about the
    machine before the run, as a dict."""
    facts = {}
    if path and os.path.exists(path):
        with open(path) as f:
            for line in f:
                key, _, value = line.partition(":")
                if value.strip():
                    facts[key.strip()] = value.strip()
    return facts


def machine_line(context, facts):
    if not context and not facts:
        return "unknown machine"
    caches = ", ".join(f"L{c['level']} {c['size'] // 1024} KiB" for c in context.get("caches", []) if c.get("type") != "Instruction")
    parts = [facts.get("processor"),
             f"{context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz ({caches})",
             facts.get("memory") and f"{facts['memory']} of memory",
             facts.get("kernel") and f"Linux {facts['kernel']}",
             facts.get("load") and f"load average {facts['load']} when the run began",
             f"run {context.get('date', '?')}"]
    return ", ".join(part for part in parts if part)


def ratio_cells(compare, op, peer, sizes, ratios):
    """zelvik's rate over `peer`'s for `op` at each size, each with its verdict
    (ahead: above 1); appends the ratios measured to `ratios`."""
    cells = []
    for size in sizes:
        ratio = compare_ratio(compare, lambda s: f"Compare_{op}/{s or peer}/{size}")
        if ratio is None:
            cells.append("—")
            continue
        ratios.append(ratio)
        cells.append(f"{fmt_ratio(ratio)} {verdict_at_least(ratio, 1, strictly=True)}")
    return cells


def single_process_targets(report, compare):
    """Target 1: zelvik / peer for each operation and size, ahead = above 1.
    Returns the ratios measured."""
    rows, ratios = [], []
    for op, title in OPS:
        for peer in TARGET_PEERS:
            rows.append([f"{title}, zelvik / {STORE_TITLES[peer]}"] +
                        ratio_cells(compare, op, peer, TARGET_SIZES, ratios))
    if ratios:
        report.add("### One process: ahead of LMDB and Boost.Interprocess", "",
                   "zelvik's rate over the peer's (above 1: zelvik is ahead), uniform random keys; a missed cell says "
                   "how many times faster zelvik must become to draw level.", "")
        report.table(["operation, ratio"] + [f"{size:,} pairs" for size in TARGET_SIZES], rows)
    return ratios


def process_targets(report, compare):
    """Target 2: the read-heavy mix, zelvik ahead of each peer at every process
    count and size, and zelvik's scaling from 1 to 4 processes. Returns the
    ratios against the peers and the scalings."""
    sizes = mix_sizes(compare, TARGET_MIX)
    rows, ratios, scalings = [], [], []
    for size in sizes:
        for peer in TARGET_PEERS:
            row = [f"zelvik / {STORE_TITLES[peer]}", f"{size:,}"]
            for procs in (1, 2, 4):
                ours, theirs = (mix_rate(compare, TARGET_MIX, s, procs, size) for s in ("zelvik", peer))
                if not ours or not theirs:
                    row.append("—")
                    continue
                ratios.append(ours / theirs)
                row.append(f"{fmt_ratio(ours / theirs)} {verdict_at_least(ours / theirs, 1, strictly=True)}")
            rows.append(row)
        one, four = (mix_rate(compare, TARGET_MIX, "zelvik", p, size) for p in (1, 4))
        if one and four:
            scalings.append(four / one)
            rows.append(["zelvik at 4 processes / zelvik at 1", f"{size:,}", "", "",
                         f"{fmt_ratio(four / one)} {verdict_at_least(four / one, SCALING_TARGET)} "
                         f"(target ≥ {SCALING_TARGET}×)"])
    if rows:
        report.add("### Several processes on one store: nine gets to one set", "",
                   "All processes' operations together over the longest span, at each size the mixes ran at; the "
                   "verdicts take the worst of them.", "")
        report.table(["ratio", "pairs", "1 process", "2 processes", "4 processes"], rows)
    return ratios, scalings


def resize_targets(report, compare):
    """The set that changes the length: zelvik over each peer at RESIZE_SIZES,
    and zelvik's time at each size over its time at the smallest. Returns the
    ratios against the peers and that scaling at the largest size (None when
    either end was not measured)."""
    rows, ratios = [], []
    for peer in TARGET_PEERS:
        rows.append([f"zelvik / {STORE_TITLES[peer]}"] + ratio_cells(compare, "SetResize", peer, RESIZE_SIZES, ratios))
    smallest = compare.get(f"Compare_SetResize/zelvik/{RESIZE_SIZES[0]}")
    scalings = [smallest / rate if smallest and rate else None
                for rate in (compare.get(f"Compare_SetResize/zelvik/{size}") for size in RESIZE_SIZES)]
    scaling = scalings[-1]
    row = [f"zelvik's time / its time at {RESIZE_SIZES[0]:,} pairs"] + [fmt_ratio(r) for r in scalings]
    if scaling is not None:
        row[-1] += f" {verdict_at_most(scaling, RESIZE_SCALING)} (target ≤ {RESIZE_SCALING}×)"
    rows.append(row)
    if ratios or scaling is not None:
        report.add("### A set that changes the length: ahead of LMDB and Boost.Interprocess, and flat", "",
                   "Each set of a key gives it the next of 24, 40 and 33 bytes, uniform random keys. zelvik's rate "
                   "over the peer's (above 1: zelvik is ahead), and zelvik's time per set against its time at "
                   f"{RESIZE_SIZES[0]:,} pairs.", "")
        report.table(["ratio"] + [f"{size:,} pairs" for size in RESIZE_SIZES], rows)
    return ratios, scaling


def shared_increment_rate(compare, store, procs, size):
    return compare.get(f"Compare_SharedIncrement/{store}/procs:{procs}/{size}")


def increment_targets(report, compare, exports):
    """The increment against the same-size set, and four processes on one
    counter against one. Returns (the cost ratio or None, the worst four over
    one or None)."""
    increment, same = exports.get(INCREMENT_EXPORT), exports.get(INCREMENT_SET)
    cost = same / increment if increment and same else None
    sizes = sorted({int(m.group(1)) for m in (re.match(r"Compare_SharedIncrement/zelvik/procs:\d+/(\d+)$", n)
                                               for n in compare) if m})
    scalings = []
    rows = []
    for size in sizes:
        one, four = (shared_increment_rate(compare, "zelvik", p, size) for p in (1, 4))
        if one and four:
            scalings.append(four / one)
        rows.append([f"{size:,}"] + [fmt_rate(shared_increment_rate(compare, "zelvik", p, size)) for p in (1, 2, 4)] +
                    [fmt_ratio(four / one if one and four else None)])
    if cost is not None:
        report.add("### An increment beside a same-size set", "",
                   f"`{INCREMENT_EXPORT}` adds 1 to a 16-digit counter in the middle of a channel of 100 pairs, whose "
                   f"text keeps its length, and `{INCREMENT_SET}` replaces a value there by one of the same length: "
                   f"{fmt_ns(ns(increment))} against {fmt_ns(ns(same))}.", "")
    if rows:
        report.add("### One counter, several processes", "",
                   "Processes that all add 1 to the same key at once (`Compare_SharedIncrement`): every process's "
                   "increments together over the longest span.", "")
        report.table(["pairs", "1 process", "2 processes", "4 processes", "4 over 1"], rows)
    return cost, (min(scalings) if scalings else None)


def fmt_share(share):
    return "none" if not share else f"{share * 100:.3f}% (1 in {1 / share:,.0f})"


def latency_targets(report, latency):
    """One set at a time in channels held at a fill level. Returns the worst
    call in the channels of LATENCY_TARGET_MIB MiB, in ns (None when not
    measured), and how many sets those channels refused."""
    levels = []
    for name, bench in latency.items():
        match = re.search(r"/mib:(\d+)/fill:(\d+)$", name)
        if match:
            levels.append((int(match.group(1)), int(match.group(2)), bench))
    rows, worst, refused = [], [], 0
    for mib, fill, bench in sorted(levels, key=lambda level: level[:2]):
        if mib == LATENCY_TARGET_MIB:
            worst.append(bench["worst_ns"])
            refused += int(bench.get("refused", 0))
        rows.append((f"{mib} MiB", f"{fill}%", f"{bench.get('pairs', 0):,.0f}", f"{bench.get('iterations', 0):,}",
                     fmt_ns(bench["median_ns"]), fmt_ns(bench["p999_ns"]), fmt_ns(bench["worst_ns"]),
                     fmt_share(bench.get("over_10x_median", 0)), f"{bench.get('refused', 0):,.0f}"))
    if rows:
        report.add("### One set that changes the length at a time, in a channel held at its fill level", "",
                   "`bench/exports/resize_latency_bench.cpp`: a channel filled to a share of the workload's pairs "
                   "that fit in it, then a long run of sets that each change a value's length (24, 40 and 33 bytes "
                   "in turn), on keys picked uniformly at random; each call timed on its own, its time including two "
                   "reads of the clock. The worst call is what a compaction now and then costs the caller that "
                   "meets it.", "")
        report.table(["channel", "filled", "pairs", "sets timed", "median", "99.9th percentile", "worst",
                      "over 10× the median", "refused"], rows)
    return (max(worst) if worst else None), refused


def natural_order(name):
    return [int(part) if part.isdigit() else part for part in re.split(r"(\d+)", name)]


def figure_label(name):
    """A readable label for one of the baseline's figures."""
    match = re.match(r"Compare_Mix/(\w+)/zelvik/procs:(\d+)/(\d+)$", name)
    if match:
        mix, procs, size = match.groups()
        return f"{mix.replace('_', '-')} mix, {procs} process{'es' if procs != '1' else ''}, {int(size):,} pairs"
    match = re.match(r"Compare_(\w+)/zelvik/(\d+)$", name)
    return f"{OP_TITLES.get(match.group(1), match.group(1))}, {int(match.group(2)):,} pairs" if match else name


def baseline_targets(report, compare, baseline):
    """Each of zelvik's figures in the baseline against the same figure of
    this run: this run's time over the baseline's. Returns those ratios."""
    rates = baseline.get("rates", {})
    rows, ratios = [], []
    for name in sorted(rates, key=natural_order):
        now = compare.get(name)
        if not now or not rates[name]:
            continue
        ratio = rates[name] / now
        ratios.append(ratio)
        rows.append((figure_label(name), fmt_rate(rates[name]), fmt_rate(now), fmt_ratio(ratio),
                     verdict_at_most(ratio, BASELINE_SLOWDOWN)))
    if rows:
        source = ", ".join(part for part in (baseline.get("commit") and f"commit {baseline['commit']}",
                                             baseline.get("run") and f"run {baseline['run']}") if part)
        report.add("### zelvik against its baseline: the same-size set, the gets and the mixes", "",
                   f"The baseline is `bench/report/baseline.json` ({source or 'of an earlier run'}), operations per "
                   "second. Unlike every other ratio here, these divide figures of two runs, which may have met "
                   "another load on the machine.", "")
        report.table(["figure", "baseline", "this run", "this run's time / the baseline's",
                      f"within {BASELINE_SLOWDOWN}×"], rows)
    return ratios


def unmeasured(count):
    return f" ({count} not measured)" if count > 0 else ""


def targets_section(report, compare, exports, floor, sizes, latency, baseline):
    """The summary table of every target, then the tables behind the first
    ones."""
    details = Report()
    single = single_process_targets(details, compare)
    shared, scalings = process_targets(details, compare)
    resized, resize_scaling = resize_targets(details, compare)
    worst_call, refused = latency_targets(details, latency)
    against_baseline = baseline_targets(details, compare, baseline)
    increment_cost, counting_scaling = increment_targets(details, compare, exports)
    summary = []
    if single:
        worst = min(single)
        summary.append(("one process: fill, same-size set, get hit, get miss and exists hit ahead of LMDB and "
                        "Boost.Interprocess at 10 to 100,000 pairs",
                        f"{sum(r > 1 for r in single)} of {len(single)} ahead; worst {fmt_ratio(worst)}"
                        + unmeasured(len(OPS) * len(TARGET_PEERS) * len(TARGET_SIZES) - len(single)),
                        verdict_at_least(worst, 1, strictly=True)))
    if shared:
        worst = min(shared)
        summary.append(("1, 2 and 4 processes, nine gets to one set: ahead of LMDB and Boost.Interprocess",
                        f"{sum(r > 1 for r in shared)} of {len(shared)} ahead; worst {fmt_ratio(worst)}",
                        verdict_at_least(worst, 1, strictly=True)))
    if scalings:
        worst = min(scalings)
        summary.append((f"the same mix: zelvik's rate at 4 processes ≥ {SCALING_TARGET}× its rate at 1",
                        f"worst {fmt_ratio(worst)}", verdict_at_least(worst, SCALING_TARGET)))
    if resized:
        worst = min(resized)
        summary.append((f"set that changes the length ahead of LMDB and Boost.Interprocess at {RESIZE_SIZES[0]:,} to "
                        f"{RESIZE_SIZES[-1]:,} pairs",
                        f"{sum(r > 1 for r in resized)} of {len(resized)} ahead; worst {fmt_ratio(worst)}"
                        + unmeasured(len(TARGET_PEERS) * len(RESIZE_SIZES) - len(resized)),
                        verdict_at_least(worst, 1, strictly=True)))
    if resize_scaling is not None:
        small, large = (compare[f"Compare_SetResize/zelvik/{s}"] for s in (RESIZE_SIZES[0], RESIZE_SIZES[-1]))
        summary.append((f"the same set at {RESIZE_SIZES[-1]:,} pairs within {RESIZE_SCALING}× of its time at "
                        f"{RESIZE_SIZES[0]:,} pairs",
                        f"{fmt_ns(ns(large))} against {fmt_ns(ns(small))}: {fmt_ratio(resize_scaling)}",
                        verdict_at_most(resize_scaling, RESIZE_SCALING)))
    if worst_call is not None:
        verdict = verdict_at_most(worst_call, LATENCY_LIMIT_NS)
        summary.append((f"worst single set that changes the length in a {LATENCY_TARGET_MIB} MiB channel, half and "
                        f"90% full, under {fmt_ns(LATENCY_LIMIT_NS)}",
                        fmt_ns(worst_call) + (f"; {refused:,} sets refused" if refused else ""),
                        f"**missed**, {refused:,} sets refused" if refused else verdict))
    if against_baseline:
        worst = max(against_baseline)
        summary.append(("same-size set, get hit, get miss and the mixes no more than "
                        f"{(BASELINE_SLOWDOWN - 1) * 100:.0f}% slower than the baseline",
                        f"{sum(r <= BASELINE_SLOWDOWN for r in against_baseline)} of {len(against_baseline)} within; "
                        f"worst {fmt_ratio(worst)} the baseline's time", verdict_at_most(worst, BASELINE_SLOWDOWN)))
    if increment_cost is not None:
        summary.append((f"an increment at 100 pairs within {INCREMENT_LIMIT}× the time of a same-size set",
                        f"{fmt_ratio(increment_cost)} its time", verdict_at_most(increment_cost, INCREMENT_LIMIT)))
    if counting_scaling is not None:
        summary.append(("four processes incrementing one key: their rate together at least one process's",
                        f"worst {fmt_ratio(counting_scaling)}", verdict_at_least(counting_scaling, 1)))
    export, base = exports.get(GET_FLOOR_EXPORT), floor.get(GET_FLOOR)
    if export and base:
        summary.append((f"get hit at 10 pairs (random keys, `{GET_FLOOR_EXPORT}`) within {GET_FLOOR_LIMIT}× of the "
                        f"floor without a lock (`{GET_FLOOR}`)",
                        f"{fmt_ns(ns(export))} against {fmt_ns(ns(base))}: {fmt_ratio(base / export)}",
                        verdict_at_most(base / export, GET_FLOOR_LIMIT)))
    ratios = floor_section(Report(), exports, floor, "", 1.5)
    if ratios:
        summary.append(("overhead over the floor with locks (get, set, exists, listing on 100 pairs)",
                        f"worst {max(ratios):.2f}×, target ≤ 1.5×", verdict_at_most(max(ratios), 1.5)))
    for op in ("GetHit", "Set"):
        wins = [compare_ratio(compare, lambda st: f"Compare_{op}/{st or 'redis'}/{s}") for s in sizes if s <= 10000]
        wins = [w for w in wins if w is not None]
        if wins:
            summary.append((f"{OP_TITLES[op]}s ahead of unpipelined Redis up to 10,000 pairs",
                            f"worst {fmt_ratio(min(wins))}", verdict_at_least(min(wins), 1, strictly=True)))
    miss, passed = exports.get("Exports_FullChannel_ExistsMiss"), floor.get("Floor_PassFullChannel")
    if miss and passed:
        summary.append(("miss over a full 20 MiB channel against a plain pass over its bytes",
                        f"{miss / passed:.2f}× the pass's speed, target ≥ 0.5×", verdict_at_least(miss / passed, 0.5)))
    listing = [(s, exports.get(f"Exports_ListKeys/pairs:{s}")) for s in (10, 100, 1000, 10000, 100000)]
    listing = [(s, r) for s, r in listing if r]
    if len(listing) > 1:
        spread = max(r for _, r in listing) / min(r for _, r in listing)
        summary.append(("listing linear in the channel's size",
                        f"cost per key varies {spread:.2f}× from {listing[0][0]:,} to {listing[-1][0]:,} pairs "
                        "(a constant cost per key is linear; target ≤ 2×)", verdict_at_most(spread, 2)))
    report.table(["target", "measured", "verdict"], summary or [("every target", "needs the benchmarks", "not measured")])
    report.lines.extend(details.lines)


def save_baseline(compare_path, path):
    """Writes zelvik's figures of BASELINE_FIGURES from the comparison, with
    the commit checked out here and the run's date."""
    compare, context = load(compare_path)
    rates = {name: round(compare[name]) for name in sorted(compare, key=natural_order) if BASELINE_FIGURES.match(name)}
    if not rates:
        sys.exit(f"no figure for the baseline in {compare_path}")
    try:
        commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], cwd=os.path.dirname(os.path.abspath(__file__)),
                                capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        commit = None
    with open(path, "w") as f:
        json.dump({"commit": commit, "run": context.get("date"), "rates": rates}, f, indent=1)
        f.write("\n")


def main():
    here = os.path.dirname(__file__)
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for name in ("floor", "record-area", "exports", "compare", "wine-floor", "wine-exports", "machine"):
        parser.add_argument(f"--{name}")
    parser.add_argument("--notes", default=os.path.join(here, "notes.md"))
    parser.add_argument("--baseline", default=os.path.join(here, "baseline.json"))
    parser.add_argument("--save-baseline", metavar="FILE")
    parser.add_argument("--out")
    parser.add_argument("--plot")
    args = parser.parse_args()
    if args.save_baseline:
        save_baseline(args.compare, args.save_baseline)
        return 0
    if not args.out or not args.plot:
        parser.error("--out and --plot are needed for a report")

    floor, context = load(args.floor)
    if not context:
        _, context = load(args.wine_floor)
    record_area, record_context = load(args.record_area)
    context = context or record_context
    exports, _ = load(args.exports)
    compare, _ = load(args.compare)
    wine_floor, _ = load(args.wine_floor)
    wine_exports, _ = load(args.wine_exports)
    latency = load_counters(args.exports, LATENCY)
    baseline = {}
    if os.path.exists(args.baseline):
        with open(args.baseline) as f:
            baseline = json.load(f)
    sizes = compare_sizes(compare)

    report = Report()
    report.add("# Performance", "",
               "Written by `make bench-compare` from one run of the benchmarks in `bench/`; do not edit by hand "
               "(the prose comes from `bench/report/notes.md`).", "",
               f"Machine: {machine_line(context, machine_text(args.machine))}. Every figure is wall-clock time; every ratio divides two figures "
               "of this one run, but for the check against the baseline.", "")

    missing = [title for title, part in (("the native floor", floor), ("the native export benchmarks", exports),
                                         ("the side-by-side comparison", compare),
                                         ("the export benchmarks under Wine", wine_exports)) if not part]
    if missing:
        report.add("**Not measured in this run:** " + ", ".join(missing) + ". `bench/CMakeLists.txt` builds the "
                   "export benchmarks and the comparison once the library has every export they call, and the "
                   "native floor needs the POSIX side of the platform; run `make bench-compare` again then.", "")

    # The targets first, each with its verdict.
    report.add("## Targets", "")
    targets_section(report, compare, exports, floor, sizes, latency, baseline)

    if os.path.exists(args.notes):
        with open(args.notes) as f:
            report.add(f.read().rstrip(), "")

    if record_area:
        report.add("## The record area's primitives on their own", "",
                   "`bench/record_area_bench.cpp`: the search and the store without locks or exports, over areas "
                   "of the workload's pairs in plain memory. Items are records visited (searches) or stores.", "")
        exports_table(report, record_area)

    if sizes:
        report.add("## Against the stores a user would pick instead", "",
                   "Single process, uniform random keys over the whole store; the same-size set replaces a value by "
                   "one of the same length, the set that changes the length gives each key the next of 24, 40 and "
                   "33 bytes, and a delete and re-insert removes a key and stores it again. Ratios are zelvik's rate "
                   "over the peer's: above 1 zelvik is faster.", "",
                   f"![operations per second by store size]({os.path.basename(args.plot)})", "")
        for op, title in OPS + MOVE_OPS:
            report.add(f"### {title[0].upper() + title[1:]}, operations per second", "")
            store_table(report, [f"{size:,}" for size in sizes],
                        [[compare.get(f"Compare_{op}/{s}/{size}") for s in STORES] for size in sizes], fmt_rate)
        report.add("### Crossover: the size beyond which a peer is faster", "",
                   "Interpolated on log scales between the two measured sizes around the change.", "")
        report.table(["peer"] + [title for _, title in OPS + MOVE_OPS],
                     [[STORE_TITLES[p]] + [fmt_crossover(crossover(compare, op, p, sizes), sizes)
                                           for op, _ in OPS + MOVE_OPS]
                      for p in PEERS])

        wipe_sizes = compare_sizes(compare, {"Wipe": None})
        if wipe_sizes:
            report.add("### Removal of every pair, time per pair removed", "",
                       "A filled store emptied by the one call each has for it: zelvik's wipe of the empty prefix, "
                       "LMDB's `mdb_drop` of the database in one transaction, Boost.Interprocess's `clear` of the map, "
                       "Redis's `FLUSHDB SYNC`. The fill is not timed. Ratios are zelvik's rate over the peer's.", "")
            store_table(report, [f"{size:,}" for size in wipe_sizes],
                        [[compare.get(f"Compare_Wipe/{s}/{size}") for s in STORES] for size in wipe_sizes],
                        lambda rate: fmt_ns(ns(rate)))

        increment_sizes = sorted({int(m.group(1)) for m in (re.match(r"Compare_Increment/zelvik/(\d+)$", n)
                                                            for n in compare) if m})
        if increment_sizes:
            report.add("### An increment, operations per second", "",
                       "One process adding 1 to one counter in the one call each store has for it: zelvik's "
                       "`cacheIncrementA`, Redis's `INCRBY` on loopback (one command at a time, and sixteen in "
                       "flight). Ratios are zelvik's rate over Redis's.", "")
            header = ["pairs"] + [STORE_TITLES[s] for s in COUNTING_STORES] + \
                [f"zelvik / {STORE_TITLES[s]}" for s in COUNTING_STORES[1:]]
            rows = []
            for size in increment_sizes:
                rates = [compare.get(f"Compare_Increment/{s}/{size}") for s in COUNTING_STORES]
                rows.append([f"{size:,}"] + [fmt_rate(r) for r in rates] +
                            [fmt_ratio(rates[0] / r if rates[0] and r else None) for r in rates[1:]])
            report.table(header, rows)
            shared = sorted({m.group(1) for m in (re.match(r"Compare_SharedIncrement/\w+/procs:\d+/(\d+)$", n)
                                                  for n in compare) if m}, key=int)
            rows = []
            for size in shared:
                for procs in (1, 2, 4):
                    rates = [shared_increment_rate(compare, s, procs, size) for s in COUNTING_STORES]
                    if any(rates):
                        rows.append([f"{int(size):,}", procs] + [fmt_rate(r) for r in rates])
            if rows:
                report.add("One counter that 1, 2 and 4 processes add to at once, all their increments together:", "")
                report.table(["pairs", "processes"] + [STORE_TITLES[s] for s in COUNTING_STORES], rows)

        mixes = sorted({m.group(1, 3) for m in (re.match(r"Compare_Mix/(\w+)/(\w+)/procs:\d+/(\d+)$", n) for n in compare) if m})
        if mixes:
            report.add("### Several processes sharing one store", "",
                       "Each process runs the mix on the same store for the same span, all started together; the "
                       "rate is all processes' operations over the longest span. Read-heavy is nine gets to one set, "
                       "write-heavy one get to nine sets.", "")
            header = ["mix", "pairs", "processes"] + [STORE_TITLES[s] for s in STORES] + [f"zelvik / {STORE_TITLES[p]}" for p in PEERS]
            rows = []
            for mix, size in sorted(mixes, key=lambda m: (m[0], int(m[1]))):
                for procs in (1, 2, 4):
                    rates = [compare.get(f"Compare_Mix/{mix}/{s}/procs:{procs}/{size}") for s in STORES]
                    if not any(rates):
                        continue
                    rows.append([mix.replace("_", "-"), f"{int(size):,}", procs] + [fmt_rate(r) for r in rates] +
                                [fmt_ratio(rates[0] / r if rates[0] and r else None) for r in rates[1:]])
            report.table(header, rows)

    if floor:
        report.add("## Overhead over the floor of the platform", "",
                   "The floor of a call is what it cannot avoid: its lock/unlock pairs of the channel's named mutexes, "
                   "the copy it must make with the pool append (and the share of cleanup that frees it), and a bare "
                   "walk over the same records' headers up to the position (a dependent chain of loads: the price of "
                   "the linear layout), composed in `bench/floor_bench.cpp` from the library's own platform code. "
                   "A set's floor also writes the record and reads the tick count.", "")
        if exports:
            floor_section(report, exports, floor, "", 1.5)
        report.add("The pieces of the floor:", "")
        platform_floor_table(report, floor)

    if wine_exports:
        lock_pair = wine_floor.get("Floor_LockPair")
        report.add("## Under Wine", "",
                   "The same export benchmarks for `zelvik.dll` (32-bit, mingw-w64) under Wine. Absolute figures "
                   "there say little: a wait and a release of a named mutex are round trips to the wineserver. "
                   "What counts is the ratio to that floor.", "")
        if lock_pair:
            report.add(f"Floor: a WaitForSingleObject/ReleaseMutex pair takes {fmt_ns(ns(lock_pair))}.", "")
        floor_section(report, wine_exports, wine_floor, ", under Wine", 1.5)
        report.add("Every export benchmark under Wine, with its cost in mutex pairs:", "")
        exports_table(report, wine_exports, lock_pair)

    elif wine_floor:
        report.add("## Under Wine", "", "The floor of `zelvik.dll`'s platform under Wine (32-bit, mingw-w64): a "
                   "wait and a release of a named mutex are round trips to the wineserver.", "")
        platform_floor_table(report, wine_floor)

    if exports:
        report.add("## The W forms beside the A forms (native)", "",
                   "A W export converts its text arguments once, calls the A export and converts a text result back.", "")
        wide_table(report, exports)

        report.add("## Every export benchmark (native)", "")
        exports_table(report, exports)

    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "w") as f:
        f.write(report.text())
    if sizes:
        plot(compare, sizes, args.plot)
    return 0


if __name__ == "__main__":
    sys.exit(main())
