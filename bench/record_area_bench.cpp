// The record area's primitives on their own, without locks or exports: the
// search that every key/value call makes, over areas that storeRecord filled
// with the workload's pairs, and a store through the journal. What the exports add on top of this is their
// locks, their copy and their bookkeeping.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "store/changes/record_writer.h"
#include "support/benchmark_workload.h"

namespace zelvik::bench {
namespace {

struct FilledArea {
  explicit FilledArea(size_t pairs) : bytes(20u << 20), journalBytes(journalBytesFor(20u << 20)) {
    const Workload& work = workload(pairs);
    for (size_t i = 0; i < pairs; ++i) storeRecord(area(), journal(), work.keys[i], work.values[i], cursors());
  }
  RecordArea area() { return {bytes.data(), static_cast<uint32_t>(bytes.size())}; }
  Journal journal() { return {journalBytes.data(), static_cast<uint32_t>(journalBytes.size())}; }
  HandleCursors cursors() { return {keyCursor, valueCursor}; }
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> journalBytes;
  EnumCursor keyCursor, valueCursor;
};

FilledArea& filledArea(size_t pairs) {
  static std::vector<std::pair<size_t, std::unique_ptr<FilledArea>>> areas;
  for (auto& [size, area] : areas) {
    if (size == pairs) return *area;
  }
  areas.emplace_back(pairs, std::make_unique<FilledArea>(pairs));
  return *areas.back().second;
}

void Record_FindMiss(benchmark::State& state) {
  FilledArea& filled = filledArea(static_cast<size_t>(state.range(0)));
  const std::string key = absentKey(0);
  for (auto _ : state) benchmark::DoNotOptimize(findRecord(filled.area(), key, KeyMatch::Exact, {}));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Record_FindMiss)->ArgName("pairs")->Arg(100)->Arg(10000)->UseRealTime();

void Record_FindPrefixMiss(benchmark::State& state) {
  FilledArea& filled = filledArea(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(findRecord(filled.area(), "~", KeyMatch::Prefix, {}));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Record_FindPrefixMiss)->ArgName("pairs")->Arg(100)->Arg(10000)->UseRealTime();

void Record_StoreSame(benchmark::State& state) {
  FilledArea& filled = filledArea(100);
  const Workload& work = workload(100);
  const size_t position = static_cast<size_t>(state.range(0));
  size_t turn = 0;
  for (auto _ : state) {
    storeRecord(filled.area(), filled.journal(), work.keys[position],
                (turn++ & 1) ? work.values[position] : work.otherValues[position], filled.cursors());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Record_StoreSame)->ArgName("pos")->Arg(50)->UseRealTime();

}  // namespace
}  // namespace zelvik::bench
