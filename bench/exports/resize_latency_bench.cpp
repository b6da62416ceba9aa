// The latency of single sets that change a value's length, over a long run
// on a channel held at one fill level: channels of 2 and 20 MiB filled to
// half and to 90% of the workload's pairs that fit, then sets of
// LengthCycle's values on keys picked uniformly at random. A store that
// makes room by compacting now and then shows it in the tail, which a mean
// hides, so each call is timed on its own and the counters give the median,
// the 99.9th percentile, the worst call and the share of calls that take
// more than ten times the median. Each call's time includes two reads of the
// clock, some 20 ns here.
//
// It lives among the export benchmarks rather than in the comparison: its
// figures are zelvik's alone, of one export on channels of chosen sizes,
// which is what this program measures, and it builds for the DLL as well.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "exports/channels.h"
#include "support/length_cycle.h"

namespace zelvik::bench {
namespace {

// The workload's pairs that a channel of `megabytes` MiB takes before it
// refuses one, counted once per size on a channel of its own.
size_t pairsThatFit(int32_t megabytes) {
  static std::map<int32_t, size_t> counted;
  const auto [slot, fresh] = counted.try_emplace(megabytes, 0);
  if (!fresh) return slot->second;
  // More pairs than fit: a record of the workload takes more than 64 bytes.
  const Workload& work = workload((size_t{1} << 20 >> 6) * static_cast<size_t>(megabytes));
  zelvik_channel* probe = openBenchChannel(uniqueChannelName("probe"), megabytes);
  size_t stored = 0;
  while (stored < work.size() && cacheSetA(probe, work.keys[stored].c_str(), work.values[stored].c_str()) == CACHE_OK) {
    ++stored;
  }
  cacheClose(probe);
  if (stored == work.size()) {
    std::fprintf(stderr, "a channel of %d MiB took all %zu pairs offered\n", megabytes, stored);
    std::abort();
  }
  slot->second = stored;
  return stored;
}

// A channel filled once to its level and kept for the whole run, with the
// length each pair holds and the place in the sequence of picks, so that
// every run of the benchmark goes on where the one before stopped.
struct HeldChannel {
  zelvik_channel* channel;
  const Workload& work;
  LengthCycle cycle;
  size_t turn = 0;
};

HeldChannel& heldChannel(int32_t megabytes, int percent) {
  static std::map<std::pair<int32_t, int>, std::unique_ptr<HeldChannel>> held;
  std::unique_ptr<HeldChannel>& slot = held[{megabytes, percent}];
  if (slot) return *slot;
  const Workload& work = workload(pairsThatFit(megabytes) * static_cast<size_t>(percent) / 100);
  zelvik_channel* channel = openBenchChannel(uniqueChannelName("resizing"), megabytes);
  for (size_t i = 0; i < work.size(); ++i) cacheSetA(channel, work.keys[i].c_str(), work.values[i].c_str());
  if (cacheCount(channel) != static_cast<int32_t>(work.size())) {
    std::fprintf(stderr, "a channel of %d MiB filled with %zu pairs holds %d\n", megabytes, work.size(),
                 cacheCount(channel));
    std::abort();
  }
  slot = std::make_unique<HeldChannel>(HeldChannel{channel, work, LengthCycle(work)});
  return *slot;
}

struct Tail {
  double median = 0;
  double p999 = 0;  // nearest rank
  double worst = 0;
  double overTenMedians = 0;  // share of the calls
};

Tail tailOf(std::vector<double> took) {
  Tail tail;
  if (took.empty()) return tail;
  std::sort(took.begin(), took.end());
  const size_t n = took.size();
  tail.median = took[n / 2];
  tail.p999 = took[static_cast<size_t>(std::ceil(0.999 * static_cast<double>(n))) - 1];
  tail.worst = took.back();
  const auto slow = took.end() - std::upper_bound(took.begin(), took.end(), 10 * tail.median);
  tail.overTenMedians = static_cast<double>(slow) / static_cast<double>(n);
  return tail;
}

void Exports_ResizeLatency(benchmark::State& state) {
  HeldChannel& held = heldChannel(static_cast<int32_t>(state.range(0)), static_cast<int>(state.range(1)));
  const Workload& work = held.work;
  std::vector<double> took;
  took.reserve(static_cast<size_t>(state.max_iterations));
  int64_t refused = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const size_t i = work.pick(held.turn++);
    const auto start = Clock::now();
    const int32_t status = cacheSetA(held.channel, work.keys[i].c_str(), held.cycle.following(i).c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    took.push_back(seconds);
    if (status == CACHE_OK) held.cycle.advance(i);
    else ++refused;
  }
  const size_t last = work.pick(held.turn - 1);
  if (held.cycle.held(last) != cacheGetA(held.channel, work.keys[last].c_str())) {
    state.SkipWithError("a set that changed the length did not store its value");
  }
  cacheCleanup(held.channel);
  const Tail tail = tailOf(std::move(took));
  state.counters["median_ns"] = tail.median * 1e9;
  state.counters["p999_ns"] = tail.p999 * 1e9;
  state.counters["worst_ns"] = tail.worst * 1e9;
  state.counters["over_10x_median"] = tail.overTenMedians;
  state.counters["refused"] = static_cast<double>(refused);
  state.counters["pairs"] = static_cast<double>(work.size());
  state.SetItemsProcessed(state.iterations());
}
// One repetition: the figures are the tail of one long run, and a median
// over repetitions of each one's worst call would hide the worst.
BENCHMARK(Exports_ResizeLatency)
    ->ArgNames({"mib", "fill"})
    ->Args({2, 50})
    ->Args({2, 90})
    ->Args({20, 50})
    ->Args({20, 90})
    ->UseManualTime()
    ->Repetitions(1);

}  // namespace
}  // namespace zelvik::bench
