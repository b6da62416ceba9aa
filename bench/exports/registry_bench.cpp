// The registry and frame exports: a scan of the 256 slots under the
// registry lock, or no lock at all.
#include <benchmark/benchmark.h>

#include "exports/channels.h"

namespace zelvik::bench {
namespace {

// Times one registry or channel call per iteration and reports calls per second. The 100-pair
// channel is obtained before the loop, so filling it is not timed. The two registry scans discard
// the returned handle: they need a channel to be open, not its address.
void Exports_ChannelCount(benchmark::State& state) {
  filledChannel(100);
  for (auto _ : state) benchmark::DoNotOptimize(cacheChannelCount());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_ChannelCount)->UseRealTime();

void Exports_ChannelByPos(benchmark::State& state) {
  filledChannel(100);
  for (auto _ : state) benchmark::DoNotOptimize(cacheChannelByPosA(0));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_ChannelByPos)->UseRealTime();

void Exports_DebugEnable(benchmark::State& state) {
  zelvik_channel* channel = filledChannel(100);
  for (auto _ : state) benchmark::DoNotOptimize(cacheDebugEnable(channel, 1));
  // The loop leaves debugging on, so it is switched off here, after the timing, before the channel
  // is left behind.
  cacheDebugEnable(channel, 0);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_DebugEnable)->UseRealTime();

void Exports_Error(benchmark::State& state) {
  zelvik_channel* channel = filledChannel(100);
  for (auto _ : state) benchmark::DoNotOptimize(cacheError(channel));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_Error)->UseRealTime();

}  // namespace
}  // namespace zelvik::bench
