// A miss over a full 20 MiB channel of the workload's shape: the whole used
// area is searched. The report compares it with a plain pass over the same
// number of bytes (floor_bench).
#include <benchmark/benchmark.h>

#include "exports/channels.h"

namespace zelvik::bench {
namespace {

// Filled once, until the channel refuses a pair. Every store searches the
// pairs before it, so this takes a while; the smoke run leaves it out.
zelvik_channel* fullChannel() {
  static zelvik_channel* channel = [] {
    zelvik_channel* opened = openBenchChannel(uniqueChannelName("full"));
    const Workload& work = workload(size_t{20} << 20 >> 6);  // more pairs than 20 MiB holds
    for (size_t i = 0; i < work.size(); ++i) {
      if (cacheSetA(opened, work.keys[i].c_str(), work.values[i].c_str()) != CACHE_OK) break;
    }
    return opened;
  }();
  return channel;
}

void Exports_FullChannel_ExistsMiss(benchmark::State& state) {
  zelvik_channel* channel = fullChannel();
  const std::string key = absentKey(0);
  for (auto _ : state) benchmark::DoNotOptimize(cacheExistsA(channel, key.c_str()));
  state.SetItemsProcessed(state.iterations());
  state.counters["pairs"] = cacheCount(channel);
}
BENCHMARK(Exports_FullChannel_ExistsMiss)->UseRealTime();

void Exports_FullChannel_GetMiss(benchmark::State& state) {
  zelvik_channel* channel = fullChannel();
  const std::string key = absentKey(0);
  for (auto _ : state) benchmark::DoNotOptimize(cacheGetA(channel, key.c_str()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_FullChannel_GetMiss)->UseRealTime();

}  // namespace
}  // namespace zelvik::bench
