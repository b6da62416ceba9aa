// Opening and closing a channel.
#include <benchmark/benchmark.h>

#include "exports/channels.h"

namespace zelvik::bench {
namespace {

// The common case: another handle holds the channel open, so the open finds
// its name, maps the memory and the journal that exist and opens its two
// locks.
void Exports_OpenClose_Held(benchmark::State& state) {
  const std::string name = uniqueChannelName("held");
  zelvik_channel* holder = openBenchChannel(name);
  for (auto _ : state) cacheClose(cacheInitA(name.c_str(), kBenchChannelMegabytes));
  cacheClose(holder);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_OpenClose_Held)->UseRealTime();

// A name nobody holds: every open claims a slot and creates the memory and
// locks, every close frees them again.
void Exports_OpenClose_Fresh(benchmark::State& state) {
  const std::string name = uniqueChannelName("fresh");
  for (auto _ : state) cacheClose(cacheInitA(name.c_str(), 2));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_OpenClose_Fresh)->UseRealTime();

}  // namespace
}  // namespace zelvik::bench
