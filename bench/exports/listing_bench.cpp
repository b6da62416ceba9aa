// Listing a whole channel by position: keys alone, values alone, or a key
// and a value per position. Items are the texts received, so a listing that
// is linear in the channel's size shows the same rate at every size.
#include <benchmark/benchmark.h>

#include "exports/channels.h"
#include "support/pooling.h"

namespace zelvik::bench {
namespace {

template <bool Keys, bool Values>
void listing(benchmark::State& state) {
  const auto pairs = static_cast<int32_t>(state.range(0));
  zelvik_channel* channel = filledChannel(static_cast<size_t>(pairs));
  size_t received = 0;
  for (auto _ : state) {
    for (int32_t position = 0; position < pairs; ++position) {
      if (Keys) benchmark::DoNotOptimize(cacheKeyA(channel, position));
      if (Values) benchmark::DoNotOptimize(cacheValueA(channel, position));
      received += Keys + Values;
      if (received >= kCleanupEvery) {
        cacheCleanup(channel);
        received = 0;
      }
    }
  }
  cacheCleanup(channel);
  state.SetItemsProcessed(state.iterations() * pairs * (Keys + Values));
}

void Exports_ListKeys(benchmark::State& state) { listing<true, false>(state); }
void Exports_ListValues(benchmark::State& state) { listing<false, true>(state); }
void Exports_ListBoth(benchmark::State& state) { listing<true, true>(state); }
BENCHMARK(Exports_ListKeys)->ArgName("pairs") ZELVIK_BENCH_SIZES->UseRealTime();
BENCHMARK(Exports_ListValues)->ArgName("pairs") ZELVIK_BENCH_SIZES->UseRealTime();
BENCHMARK(Exports_ListBoth)->ArgName("pairs") ZELVIK_BENCH_SIZES->UseRealTime();

}  // namespace
}  // namespace zelvik::bench
