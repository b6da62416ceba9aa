// The W forms, each beside the A benchmark of the same name without the W
// (Exports_GetHitW and Exports_GetHit, ...), on the 100-pair channel at its
// middle: the difference is the price of the conversions.
#include <benchmark/benchmark.h>

#include <string>

#include "exports/channels.h"
#include "support/pooling.h"

namespace zelvik::bench {
namespace {

// Times the UTF-16 exports on keys, values and texts that are widened before the loop, so that the
// conversions timed are those inside the export. The key/value benchmarks work on a 100-pair
// channel and mostly address the pair at index 50. Those that receive texts in bulk count them and
// call the cleanup every kCleanupEvery results, inside the timed loop, so its cost is spread over
// the calls.
constexpr size_t kPairs = 100;
constexpr size_t kMiddle = kPairs / 2;

// The workload's texts are ASCII, which is the same in UTF-16 unit for unit.
std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The arguments only label the row, here pairs 100 and pos 50. The benchmarks applied to it use
// kPairs and kMiddle directly and don't read state.range, so changing the arguments alone would
// rename the row without moving the key.
void middleOfHundred(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"pairs", "pos"})->Args({kPairs, kMiddle})->UseRealTime();
}

void hundred(benchmark::internal::Benchmark* bench) { bench->ArgName("pairs")->Arg(kPairs)->UseRealTime(); }

void Exports_GetHitW(benchmark::State& state) {
  zelvik_channel* channel = filledChannel(kPairs);
  const std::u16string key = wide(workload(kPairs).keys[kMiddle]);
  size_t received = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cacheGetW(channel, key.c_str()));
    // Without this the results pending on the channel would grow with the iteration count, and a
    // long run would measure a different state from a short one.
    if (++received == kCleanupEvery) {
      cacheCleanup(channel);
      received = 0;
    }
  }
  // Releases the remainder, fewer than kCleanupEvery texts, so that the next user of the channel
  // does not start with them pending.
  cacheCleanup(channel);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_GetHitW)->Apply(middleOfHundred);

void Exports_GetMissW(benchmark::State& state) {
  zelvik_channel* channel = filledChannel(kPairs);
  const std::u16string key = wide(absentKey(0));
  for (auto _ : state) benchmark::DoNotOptimize(cacheGetW(channel, key.c_str()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_GetMissW)->Apply(hundred);

void Exports_ExistsHitW(benchmark::State& state) {
  zelvik_channel* channel = filledChannel(kPairs);
  const std::u16string key = wide(workload(kPairs).keys[kMiddle]);
  for (auto _ : state) benchmark::DoNotOptimize(cacheExistsW(channel, key.c_str()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_ExistsHitW)->Apply(middleOfHundred);

void Exports_GetIntW(benchmark::State& state) {
  zelvik_channel* channel = numericChannel(kPairs);
  const std::u16string key = wide(workload(kPairs).keys[kMiddle]);
  for (auto _ : state) benchmark::DoNotOptimize(cacheGetIntW(channel, key.c_str()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_GetIntW)->Apply(hundred);

void Exports_GetDoubleW(benchmark::State& state) {
  zelvik_channel* channel = numericChannel(kPairs);
  const std::u16string key = wide(workload(kPairs).keys[kMiddle]);
  for (auto _ : state) benchmark::DoNotOptimize(cacheGetDoubleW(channel, key.c_str()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_GetDoubleW)->Apply(hundred);

void Exports_LastUpdateW(benchmark::State& state) {
  zelvik_channel* channel = filledChannel(kPairs);
  const std::u16string key = wide(workload(kPairs).keys[kMiddle]);
  for (auto _ : state) benchmark::DoNotOptimize(cacheLastUpdateW(channel, key.c_str()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_LastUpdateW)->Apply(hundred);

void Exports_SetSameW(benchmark::State& state) {
  zelvik_channel* channel = filledChannel(kPairs);
  const Workload& work = workload(kPairs);
  const std::u16string key = wide(work.keys[kMiddle]);
  // The other value comes first because turn starts at 0. Successive sets alternate between the
  // two, so that each one writes a text different from the one before it.
  const std::u16string values[2] = {wide(work.otherValues[kMiddle]), wide(work.values[kMiddle])};
  size_t turn = 0;
  for (auto _ : state) cacheSetW(channel, key.c_str(), values[turn++ & 1].c_str());
  // After an odd number of iterations the last value written is the other one: three sets write
  // other, own, other. This untimed set puts the workload's own value back in either case.
  cacheSetW(channel, key.c_str(), values[1].c_str());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_SetSameW)->Apply(middleOfHundred);

void Exports_DeleteReinsertW(benchmark::State& state) {
  zelvik_channel* channel = filledChannel(kPairs);
  const Workload& work = workload(kPairs);
  // Any of the 100 pairs may be picked, so every key and value is widened in advance and the loop
  // only indexes.
  std::vector<std::u16string> keys, values;
  for (size_t i = 0; i < kPairs; ++i) {
    keys.push_back(wide(work.keys[i]));
    values.push_back(wide(work.values[i]));
  }
  static size_t turn = 0;  // goes on across runs, as Exports_DeleteReinsert's
  for (auto _ : state) {
    // One pick serves both calls: the pair that is deleted is the pair stored again, so the
    // channel returns to the same set of keys after each iteration.
    const size_t i = work.pick(turn++);
    cacheDeleteW(channel, keys[i].c_str());
    cacheSetW(channel, keys[i].c_str(), values[i].c_str());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_DeleteReinsertW)->Apply(hundred);

void Exports_WipeMissW(benchmark::State& state) {
  zelvik_channel* channel = filledChannel(kPairs);
  // This relies on no key matching "~". A wipe that removed pairs would leave the later
  // iterations, and later users of the channel, with fewer than 100.
  for (auto _ : state) benchmark::DoNotOptimize(cacheWipeW(channel, u"~"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_WipeMissW)->Apply(hundred);

// The export is a template argument, so one loop serves keys and values and the callee is fixed at
// compile time. An export passed here must have exactly this signature and calling convention.
template <const char16_t* (ZELVIK_CALL* Export)(zelvik_channel*, int32_t)>
void listingW(benchmark::State& state) {
  zelvik_channel* channel = filledChannel(kPairs);
  size_t received = 0;
  for (auto _ : state) {
    for (int32_t position = 0; position < static_cast<int32_t>(kPairs); ++position) {
      benchmark::DoNotOptimize(Export(channel, position));
      // The count carries over from one pass to the next, so the cleanup keeps its interval even
      // where that is not a divisor of 100.
      if (++received == kCleanupEvery) {
        cacheCleanup(channel);
        received = 0;
      }
    }
  }
  cacheCleanup(channel);
  // One iteration lists the whole channel, which makes 100 items; the rate is per text, not per
  // pass.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPairs));
}
void Exports_ListKeysW(benchmark::State& state) { listingW<cacheKeyW>(state); }
void Exports_ListValuesW(benchmark::State& state) { listingW<cacheValueW>(state); }
BENCHMARK(Exports_ListKeysW)->Apply(hundred);
BENCHMARK(Exports_ListValuesW)->Apply(hundred);

void textLengths(benchmark::internal::Benchmark* bench) {
  bench->ArgName("bytes")->Arg(16)->Arg(1024)->Arg(65536)->UseRealTime();
}

void Exports_CRC32W(benchmark::State& state) {
  const std::u16string text = wide(randomText(static_cast<size_t>(state.range(0)), 7));
  for (auto _ : state) benchmark::DoNotOptimize(cacheCRC32W(text.c_str()));
  state.SetItemsProcessed(state.iterations());
  // Counts characters rather than the UTF-16 buffer's size: a text of 1024 fills 2048 bytes but
  // counts as 1024, which keeps the rate comparable with the A form's.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Exports_CRC32W)->Apply(textLengths);

void Exports_HashOnceW(benchmark::State& state) {
  const std::u16string text = wide(randomText(static_cast<size_t>(state.range(0)), 7));
  for (auto _ : state) benchmark::DoNotOptimize(cacheHashOnceW(text.c_str()));
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Exports_HashOnceW)->Apply(textLengths);

void Exports_OpenClose_HeldW(benchmark::State& state) {
  const std::string name = uniqueChannelName("heldw");
  const std::u16string wideName = wide(name);
  // The holder is opened before the loop and closed after it, so each timed open and close happens
  // while another handle to the same name exists. Without it each close would drop the last handle
  // this benchmark has.
  zelvik_channel* holder = openBenchChannel(name);
  for (auto _ : state) cacheClose(cacheInitW(wideName.c_str(), kBenchChannelMegabytes));
  cacheClose(holder);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_OpenClose_HeldW)->UseRealTime();

void Exports_ChannelByPosW(benchmark::State& state) {
  // Called for its effect: position 0 needs an open channel to name.
  filledChannel(kPairs);
  for (auto _ : state) benchmark::DoNotOptimize(cacheChannelByPosW(0));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Exports_ChannelByPosW)->UseRealTime();

}  // namespace
}  // namespace zelvik::bench
