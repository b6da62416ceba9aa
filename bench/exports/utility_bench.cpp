// The utilities per byte of text: CRC-32 and the MD5 digest.
#include <benchmark/benchmark.h>

#include "support/benchmark_workload.h"
#include "zelvik.h"

namespace zelvik::bench {
namespace {

// Times the checksum and digest on random text of three lengths, and a clock read that takes no
// text. Each text is built before the loop, so only the export's work is timed.
void textLengths(benchmark::internal::Benchmark* bench) {
  bench->ArgName("bytes")->Arg(16)->Arg(1024)->Arg(65536)->UseRealTime();
}

void Exports_CRC32(benchmark::State& state) {
  const std::string text = randomText(static_cast<size_t>(state.range(0)), 7);
  for (auto _ : state) benchmark::DoNotOptimize(cacheCRC32A(text.c_str()));
  state.SetItemsProcessed(state.iterations());
  // Gives a rate per byte beside the rate per call: 1000 iterations at 1024 bytes count as 1000
  // items and 1,024,000 bytes. The terminator is not counted.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Exports_CRC32)->Apply(textLengths);

void Exports_HashOnce(benchmark::State& state) {
  const std::string text = randomText(static_cast<size_t>(state.range(0)), 7);
  for (auto _ : state) benchmark::DoNotOptimize(cacheHashOnceA(text.c_str()));
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Exports_HashOnce)->Apply(textLengths);

void Exports_UnixTime(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(UnixTime());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_UnixTime)->UseRealTime();

}  // namespace
}  // namespace zelvik::bench
