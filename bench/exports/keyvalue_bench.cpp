// The key/value exports on channels of 10 to 100,000 pairs. Positions are
// storage positions: the pair at position p of a filled channel is the p-th
// pair of its workload, so "front", "middle" and "end" are exact.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "exports/channels.h"
#include "support/pooling.h"

namespace zelvik::bench {
namespace {

// Gives the pooled strings back every kCleanupEvery results, as a host that
// never calls cacheCleanup would soon run out of memory.
class PoolPacer {
 public:
  explicit PoolPacer(zelvik_channel* channel) : channel_(channel) {}
  ~PoolPacer() { cacheCleanup(channel_); }
  void received() {
    if (++count_ == kCleanupEvery) {
      cacheCleanup(channel_);
      count_ = 0;
    }
  }

 private:
  zelvik_channel* channel_;
  size_t count_ = 0;
};

size_t pairsOf(const benchmark::State& state) { return static_cast<size_t>(state.range(0)); }
size_t positionOf(const benchmark::State& state) { return static_cast<size_t>(state.range(1)); }

// Front, middle and end of every channel size.
void atPositions(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"pairs", "pos"});
  for (const int64_t pairs : {10, 100, 1000, 10000, 100000}) {
    for (const int64_t position : {int64_t{0}, pairs / 2, pairs - 1}) bench->Args({pairs, position});
  }
  bench->UseRealTime();
}

void bySize(benchmark::internal::Benchmark* bench) {
  bench->ArgName("pairs") ZELVIK_BENCH_SIZES;
  bench->UseRealTime();
}

void Exports_GetHit(benchmark::State& state) {
  zelvik_channel* channel = filledChannel(pairsOf(state));
  const char* key = workload(pairsOf(state)).keys[positionOf(state)].c_str();
  PoolPacer pool(channel);
  for (auto _ : state) {
    benchmark::DoNotOptimize(cacheGetA(channel, key));
    pool.received();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_GetHit)->Apply(atPositions);

// Hits on keys picked uniformly at random, as Floor_GetNoLock picks its
// positions and the comparison with the other stores picks its keys.
void Exports_GetHitRandom(benchmark::State& state) {
  zelvik_channel* channel = filledChannel(pairsOf(state));
  const Workload& work = workload(pairsOf(state));
  PoolPacer pool(channel);
  size_t turn = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cacheGetA(channel, work.keys[work.pick(turn++)].c_str()));
    pool.received();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_GetHitRandom)->Apply(bySize);

void Exports_GetMiss(benchmark::State& state) {
  zelvik_channel* channel = filledChannel(pairsOf(state));
  const std::string key = absentKey(0);
  for (auto _ : state) benchmark::DoNotOptimize(cacheGetA(channel, key.c_str()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_GetMiss)->Apply(bySize);

void Exports_ExistsHit(benchmark::State& state) {
  zelvik_channel* channel = filledChannel(pairsOf(state));
  const char* key = workload(pairsOf(state)).keys[positionOf(state)].c_str();
  for (auto _ : state) benchmark::DoNotOptimize(cacheExistsA(channel, key));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_ExistsHit)->Apply(atPositions);

void Exports_ExistsMiss(benchmark::State& state) {
  zelvik_channel* channel = filledChannel(pairsOf(state));
  const std::string key = absentKey(0);
  for (auto _ : state) benchmark::DoNotOptimize(cacheExistsA(channel, key.c_str()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_ExistsMiss)->Apply(bySize);

void Exports_GetInt(benchmark::State& state) {
  zelvik_channel* channel = numericChannel(pairsOf(state));
  const char* key = workload(pairsOf(state)).keys[pairsOf(state) / 2].c_str();
  for (auto _ : state) benchmark::DoNotOptimize(cacheGetIntA(channel, key));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_GetInt)->Apply(bySize);

void Exports_GetDouble(benchmark::State& state) {
  zelvik_channel* channel = numericChannel(pairsOf(state));
  const char* key = workload(pairsOf(state)).keys[pairsOf(state) / 2].c_str();
  for (auto _ : state) benchmark::DoNotOptimize(cacheGetDoubleA(channel, key));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_GetDouble)->Apply(bySize);

void Exports_LastUpdate(benchmark::State& state) {
  zelvik_channel* channel = filledChannel(pairsOf(state));
  const char* key = workload(pairsOf(state)).keys[pairsOf(state) / 2].c_str();
  for (auto _ : state) benchmark::DoNotOptimize(cacheLastUpdateA(channel, key));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_LastUpdate)->Apply(bySize);

// A replacement by a value of the same length: nothing moves.
void Exports_SetSame(benchmark::State& state) {
  zelvik_channel* channel = filledChannel(pairsOf(state));
  const Workload& work = workload(pairsOf(state));
  const size_t position = positionOf(state);
  const char* values[2] = {work.otherValues[position].c_str(), work.values[position].c_str()};
  size_t turn = 0;
  for (auto _ : state) cacheSetA(channel, work.keys[position].c_str(), values[turn++ & 1]);
  cacheSetA(channel, work.keys[position].c_str(), work.values[position].c_str());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_SetSame)->Apply(atPositions);

// An increment of a counter whose text keeps its length, beside the
// same-size set above: the key in the middle of the channel holds a
// 16-digit number for the run, and its value is given back after it.
void Exports_Increment(benchmark::State& state) {
  zelvik_channel* channel = filledChannel(pairsOf(state));
  const Workload& work = workload(pairsOf(state));
  const char* key = work.keys[pairsOf(state) / 2].c_str();
  cacheSetA(channel, key, "1000000000000000");
  for (auto _ : state) cacheIncrementA(channel, key, 1, nullptr);
  cacheSetA(channel, key, work.values[pairsOf(state) / 2].c_str());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_Increment)->Apply(bySize);

// A replacement by a value 8 bytes longer, then back: every call moves the
// records behind the pair.
void Exports_SetResize(benchmark::State& state) {
  zelvik_channel* channel = filledChannel(pairsOf(state));
  const Workload& work = workload(pairsOf(state));
  const size_t position = positionOf(state);
  const std::string longer = work.otherValues[position] + "12345678";
  const char* values[2] = {longer.c_str(), work.values[position].c_str()};
  size_t turn = 0;
  for (auto _ : state) cacheSetA(channel, work.keys[position].c_str(), values[turn++ & 1]);
  cacheSetA(channel, work.keys[position].c_str(), work.values[position].c_str());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_SetResize)->Apply(atPositions);

// Appends of new keys, timed in batches; the batch's pairs are deleted again
// outside the timing so that the channel keeps its size. A batch is small
// beside the channel, so every append searches about as many pairs as the
// channel holds.
void Exports_SetAppend(benchmark::State& state) {
  zelvik_channel* channel = filledChannel(pairsOf(state));
  const Workload& work = workload(pairsOf(state));
  const size_t batch = std::max<size_t>(1, std::min<size_t>(64, pairsOf(state) / 10));
  std::vector<std::string> keys;
  for (size_t i = 0; i < batch; ++i) keys.push_back(absentKey(i));
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (size_t i = 0; i < batch; ++i) cacheSetA(channel, keys[i].c_str(), work.values[i % work.size()].c_str());
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    for (size_t i = batch; i-- > 0;) cacheDeleteA(channel, keys[i].c_str());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(batch));
}
BENCHMARK(Exports_SetAppend)->ArgName("pairs") ZELVIK_BENCH_SIZES->UseManualTime();

// Deletes a random pair and stores it again: the delete moves everything
// behind it down, the store appends it at the end. The picks go on across
// runs, since a run that began again with the keys the one before it picked
// would find them at the end, where a delete moves nothing.
void Exports_DeleteReinsert(benchmark::State& state) {
  zelvik_channel* channel = filledChannel(pairsOf(state));
  const Workload& work = workload(pairsOf(state));
  static size_t turn = 0;
  for (auto _ : state) {
    const size_t i = work.pick(turn++);
    cacheDeleteA(channel, work.keys[i].c_str());
    cacheSetA(channel, work.keys[i].c_str(), work.values[i].c_str());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_DeleteReinsert)->Apply(bySize);

// A prefix that no key has: the scan every wipe pays.
void Exports_WipeMiss(benchmark::State& state) {
  zelvik_channel* channel = filledChannel(pairsOf(state));
  for (auto _ : state) benchmark::DoNotOptimize(cacheWipeA(channel, "~"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_WipeMiss)->Apply(bySize);

// The empty prefix removes every pair; the refill is not timed. Items are
// the pairs removed.
void Exports_WipeAll(benchmark::State& state) {
  const size_t pairs = pairsOf(state);
  const Workload& work = workload(pairs);
  zelvik_channel* channel = openBenchChannel(uniqueChannelName("wipe"));
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    for (size_t i = 0; i < pairs; ++i) cacheSetA(channel, work.keys[i].c_str(), work.values[i].c_str());
    const auto start = Clock::now();
    benchmark::DoNotOptimize(cacheWipeA(channel, ""));
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  cacheClose(channel);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs));
}
BENCHMARK(Exports_WipeAll)->ArgName("pairs")->Arg(10)->Arg(100)->Arg(1000)->UseManualTime();

void Exports_Count(benchmark::State& state) {
  zelvik_channel* channel = filledChannel(100);
  for (auto _ : state) benchmark::DoNotOptimize(cacheCount(channel));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_Count)->UseRealTime();

}  // namespace
}  // namespace zelvik::bench
