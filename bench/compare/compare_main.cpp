// zelvik side by side with the stores a user would pick instead, on one
// workload: 16-byte keys, 32-byte values, keys picked uniformly at random.
// Single-process inserts of new keys, same-size sets, get hits, get misses,
// exists hits, sets that change the value's length and deletes each followed
// by the re-insert of its key over a range of store sizes, then 1, 2 and 4
// processes sharing each store with a read-heavy and a write-heavy mix, then
// the removal of every pair of a filled store; and where a store has an
// atomic counter (zelvik, Redis's INCRBY), increments of one key by one
// process and by 1, 2 and 4 processes at once. One program, one run, so
// every figure in the report comes from the same machine at the same time.
//
// Flags beside Google Benchmark's:
//   --mix_seconds=S    how long each process group runs (default 0.3)
//   --sizes=A,B,...    store sizes of the single-process comparison
//   --mix_sizes=A,...  store sizes of the mixes
//   --wipe_sizes=A,... store sizes of the removal of every pair
//   --wipe_pairs=N     pairs that the removals at each size remove in all,
//                      in one wipe at least (default 100,000)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "compare/process_group.h"
#include "compare/redis_server.h"
#include "compare/stores.h"
#include "support/length_cycle.h"
#include "support/benchmark_workload.h"

namespace zelvik::bench {
namespace {

struct Settings {
  double mixSeconds = 0.3;
  std::vector<size_t> sizes = {10, 100, 1000, 10000, 100000};
  std::vector<size_t> mixSizes = {100, 10000};
  std::vector<size_t> wipeSizes = {1000, 10000, 100000};
  size_t wipePairs = 100000;
};

// One live instance per kind of store: the benchmarks are registered size by
// size, so each instance is filled once and serves every benchmark of its
// size before the next size replaces it. Every benchmark that changes the
// pairs puts them back as it found them, but for the wipe, which takes a
// fresh instance and leaves it marked as no longer holding its pairs. (The
// two Redis clients share one server's database: each instance refills it
// with the same pairs.)
template <typename Store>
struct LiveInstance {
  std::unique_ptr<typename Store::Instance> instance;
  size_t filledWith = 0;
  bool whole = false;  // it holds the workload of filledWith pairs

  typename Store::Instance& refill(size_t pairs) {
    instance.reset();
    instance = std::make_unique<typename Store::Instance>(workload(pairs));
    filledWith = pairs;
    whole = true;
    return *instance;
  }
};

template <typename Store>
LiveInstance<Store>& liveInstance() {
  static LiveInstance<Store> live;
  return live;
}

template <typename Store>
typename Store::Instance& instanceOf(size_t pairs) {
  LiveInstance<Store>& live = liveInstance<Store>();
  return live.whole && live.filledWith == pairs ? *live.instance : live.refill(pairs);
}

// A store of `pairs` pairs made afresh for a benchmark that empties it.
template <typename Store>
typename Store::Instance& instanceToEmpty(size_t pairs) {
  LiveInstance<Store>& live = liveInstance<Store>();
  typename Store::Instance& instance = live.refill(pairs);
  live.whole = false;
  return instance;
}

// A benchmark whose last result is not what the store holds measured
// something else; the report leaves it out.
void expect(benchmark::State& state, bool held, const char* what) {
  if (!held) state.SkipWithError(what);
}

template <typename Store>
void compareGetHit(benchmark::State& state, size_t pairs) {
  const Workload& work = workload(pairs);
  typename Store::Client client(instanceOf<Store>(pairs));
  std::string out;
  size_t turn = 0;
  for (auto _ : state) client.get(work.keys[work.pick(turn++)], out);
  client.finish();
  const size_t last = work.pick(turn - 1);
  expect(state, out == work.values[last] || out == work.otherValues[last], "a get did not find its value");
  state.SetItemsProcessed(state.iterations());
}

template <typename Store>
void compareGetMiss(benchmark::State& state, size_t pairs) {
  const Workload& work = workload(pairs);
  typename Store::Client client(instanceOf<Store>(pairs));
  std::string out = "not a miss";
  size_t turn = 0;
  for (auto _ : state) client.get(work.absent(turn++), out);
  client.finish();
  expect(state, out.empty(), "a get of an absent key found a value");
  state.SetItemsProcessed(state.iterations());
}

template <typename Store>
void compareExistsHit(benchmark::State& state, size_t pairs) {
  const Workload& work = workload(pairs);
  typename Store::Client client(instanceOf<Store>(pairs));
  bool found = false;
  size_t turn = 0;
  for (auto _ : state) client.exists(work.keys[work.pick(turn++)], found);
  client.finish();
  expect(state, found, "an exists did not find a stored key");
  state.SetItemsProcessed(state.iterations());
}

// Replacements of the same size, alternating two values so that no store
// can skip the write.
template <typename Store>
void compareSet(benchmark::State& state, size_t pairs) {
  const Workload& work = workload(pairs);
  typename Store::Client client(instanceOf<Store>(pairs));
  size_t turn = 0;
  for (auto _ : state) {
    const size_t i = work.pick(turn);
    client.set(work.keys[i], (turn++ & 1) ? work.values[i] : work.otherValues[i]);
  }
  client.finish();
  state.SetItemsProcessed(state.iterations());
}

// Replacements that change the value's length every time, each set of a key
// giving it the next of LengthCycle's lengths. The store is given the
// workload's values back afterwards, outside the timing.
template <typename Store>
void compareSetResize(benchmark::State& state, size_t pairs) {
  const Workload& work = workload(pairs);
  typename Store::Client client(instanceOf<Store>(pairs));
  LengthCycle cycle(work);
  size_t turn = 0;
  for (auto _ : state) {
    const size_t i = work.pick(turn++);
    client.set(work.keys[i], cycle.following(i));
    cycle.advance(i);
  }
  client.finish();
  const size_t last = work.pick(turn - 1);
  std::string out;
  client.get(work.keys[last], out);
  client.finish();
  expect(state, out == cycle.held(last), "a set that changed the length did not store its value");
  cycle.forEachChanged([&](size_t i) { client.set(work.keys[i], work.values[i]); });
  client.finish();
  state.SetItemsProcessed(state.iterations());
}

// A delete of a stored key and the store of the same key again: one
// iteration is the pair of calls, and the store holds the same keys after
// it. The picks go on across runs: a run that began again with the keys the
// one before it picked would find them where the re-inserts put them, which
// in a store that appends at its end is where a delete moves nothing.
template <typename Store>
void compareDeleteReinsert(benchmark::State& state, size_t pairs) {
  const Workload& work = workload(pairs);
  typename Store::Client client(instanceOf<Store>(pairs));
  static size_t turn = 0;
  for (auto _ : state) {
    const size_t i = work.pick(turn++);
    client.remove(work.keys[i]);
    client.set(work.keys[i], work.values[i]);
  }
  client.finish();
  bool found = false;
  client.exists(work.keys[work.pick(turn - 1)], found);
  client.finish();
  expect(state, found, "a key was missing after its re-insert");
  state.SetItemsProcessed(state.iterations());
}

// The removal of every pair of a store of `pairs` pairs, in the one call
// each store has for it (Client::clear). Each iteration fills a fresh store
// and connects to it outside the timing; items are the pairs removed. The
// number of iterations is fixed (registerWipe), since the fills, not the
// wipes, are what takes the time.
template <typename Store>
void compareWipe(benchmark::State& state, size_t pairs) {
  const Workload& work = workload(pairs);
  using Clock = std::chrono::steady_clock;
  bool emptied = true;
  for (auto _ : state) {
    typename Store::Client client(instanceToEmpty<Store>(pairs));
    const auto start = Clock::now();
    client.clear();
    client.finish();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    bool found = true;
    client.exists(work.keys[pairs / 2], found);
    client.finish();
    emptied = emptied && !found;
  }
  expect(state, emptied, "a pair was still there after the store was emptied");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs));
}

// New keys per timed batch: a tenth of the store, at least 8 (so that the
// two looks at the clock weigh little beside the inserts) and at most 64 (so
// that the store stays about its size).
size_t fillBatch(size_t pairs) { return std::clamp<size_t>(pairs / 10, 8, 64); }

// Inserts of new keys into a store of `pairs` pairs: each timed batch stores
// keys that it does not hold, drawn in turn from the workload's absent keys,
// and removes them again, newest first, outside the timing, so that every
// batch finds the store as the one before it did.
template <typename Store>
void compareFill(benchmark::State& state, size_t pairs) {
  const Workload& work = workload(pairs);
  typename Store::Client client(instanceOf<Store>(pairs));
  const size_t batch = fillBatch(pairs);
  using Clock = std::chrono::steady_clock;
  size_t first = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (size_t j = 0; j < batch; ++j) client.set(work.absent(first + j), work.values[j % pairs]);
    client.finish();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    for (size_t j = batch; j-- > 0;) client.remove(work.absent(first + j));
    client.finish();
    first += batch;
  }
  bool found = true;
  client.exists(work.absent(first - 1), found);
  client.finish();
  expect(state, !found, "a new key was still there after its removal");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(batch));
}

// Runs a group of `processes` workers made by `make` for `seconds` at each
// iteration, timed by its longest worker's span; returns the operations of
// every group together.
uint64_t timeGroups(benchmark::State& state, int processes, double seconds, const MakeWorker& make) {
  uint64_t operations = 0;
  for (auto _ : state) {
    const GroupResult result = runProcessGroup(processes, seconds, make);
    state.SetIterationTime(result.seconds);
    operations += result.operations;
  }
  return operations;
}

// The stores with an atomic counter, which take one call to add to a key.
template <typename Store>
constexpr bool kCounts = requires(typename Store::Client& client, int64_t& sum) {
  client.increment(std::string(), sum);
};

// The counter of the increment benchmarks: a key of the workload's shape
// that the store does not hold, removed again after each benchmark, so that
// the store is left as it was found.
const std::string& counterKey(const Workload& work) { return work.absent(0); }

// Increments of one counter by one in one process, in the one call each
// store has for it.
template <typename Store>
void compareIncrement(benchmark::State& state, size_t pairs) {
  const Workload& work = workload(pairs);
  typename Store::Client client(instanceOf<Store>(pairs));
  int64_t sum = 0;
  for (auto _ : state) client.increment(counterKey(work), sum);
  client.finish();
  expect(state, sum == static_cast<int64_t>(state.iterations()), "the counter lost an increment");
  client.remove(counterKey(work));
  client.finish();
  state.SetItemsProcessed(state.iterations());
}

template <typename Store>
class CountingWorker : public GroupWorker {
 public:
  CountingWorker(const typename Store::Instance& instance, const Workload& work) : client_(instance), work_(work) {}
  void step(uint64_t) override { client_.increment(counterKey(work_), sum_); }
  void finish() override { client_.finish(); }

 private:
  typename Store::Client client_;
  const Workload& work_;
  int64_t sum_ = 0;
};

// Processes that all add to the one counter at once: items are their
// increments together.
template <typename Store>
void compareSharedIncrement(benchmark::State& state, size_t pairs, int processes, double seconds) {
  const typename Store::Instance& instance = instanceOf<Store>(pairs);
  const Workload& work = workload(pairs);
  const uint64_t operations = timeGroups(state, processes, seconds, [&](int) -> std::unique_ptr<GroupWorker> {
    return std::make_unique<CountingWorker<Store>>(instance, work);
  });
  typename Store::Client client(instance);
  int64_t sum = 0;
  client.increment(counterKey(work), sum);
  client.finish();
  expect(state, sum == static_cast<int64_t>(operations) + 1, "the counter lost an increment");
  client.remove(counterKey(work));
  client.finish();
  state.SetItemsProcessed(static_cast<int64_t>(operations));
}

struct Mix {
  const char* name;
  int readsInTen;  // of every ten operations, this many are gets, the rest sets
};
constexpr Mix kMixes[] = {{"read_heavy", 9}, {"write_heavy", 1}};

template <typename Store>
class MixWorker : public GroupWorker {
 public:
  MixWorker(const typename Store::Instance& instance, const Workload& work, const Mix& mix, int index)
      : client_(instance), work_(work), mix_(mix), offset_(static_cast<uint64_t>(index) * 7919) {}
  void step(uint64_t turn) override {
    const size_t i = work_.pick(offset_ + turn);
    if (static_cast<int>(turn % 10) < mix_.readsInTen) client_.get(work_.keys[i], out_);
    else client_.set(work_.keys[i], (turn & 1) ? work_.values[i] : work_.otherValues[i]);
  }
  void finish() override { client_.finish(); }

 private:
  typename Store::Client client_;
  const Workload& work_;
  Mix mix_;
  uint64_t offset_;
  std::string out_;
};

template <typename Store>
void compareMix(benchmark::State& state, size_t pairs, Mix mix, int processes, double seconds) {
  const typename Store::Instance& instance = instanceOf<Store>(pairs);
  const Workload& work = workload(pairs);
  const uint64_t operations = timeGroups(state, processes, seconds, [&](int index) -> std::unique_ptr<GroupWorker> {
    return std::make_unique<MixWorker<Store>>(instance, work, mix, index);
  });
  state.SetItemsProcessed(static_cast<int64_t>(operations));
}

template <typename Store>
void registerSize(size_t pairs) {
  const std::string suffix = std::string("/") + Store::kName + "/" + std::to_string(pairs);
  benchmark::RegisterBenchmark(("Compare_Fill" + suffix).c_str(), compareFill<Store>, pairs)->UseManualTime();
  benchmark::RegisterBenchmark(("Compare_Set" + suffix).c_str(), compareSet<Store>, pairs)->UseRealTime();
  benchmark::RegisterBenchmark(("Compare_GetHit" + suffix).c_str(), compareGetHit<Store>, pairs)->UseRealTime();
  benchmark::RegisterBenchmark(("Compare_GetMiss" + suffix).c_str(), compareGetMiss<Store>, pairs)->UseRealTime();
  benchmark::RegisterBenchmark(("Compare_ExistsHit" + suffix).c_str(), compareExistsHit<Store>, pairs)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("Compare_SetResize" + suffix).c_str(), compareSetResize<Store>, pairs)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("Compare_DeleteReinsert" + suffix).c_str(), compareDeleteReinsert<Store>, pairs)
      ->UseRealTime();
  if constexpr (kCounts<Store>)
    benchmark::RegisterBenchmark(("Compare_Increment" + suffix).c_str(), compareIncrement<Store>, pairs)
        ->UseRealTime();
}

template <typename Store>
void registerWipe(size_t pairs, size_t wipePairs) {
  const std::string name = std::string("Compare_Wipe/") + Store::kName + "/" + std::to_string(pairs);
  benchmark::RegisterBenchmark(name.c_str(), compareWipe<Store>, pairs)
      ->Iterations(static_cast<benchmark::IterationCount>(std::max<size_t>(1, wipePairs / pairs)))
      ->UseManualTime();
}

template <typename Store>
void registerMixes(size_t pairs, double seconds) {
  for (const Mix& mix : kMixes) {
    for (const int processes : {1, 2, 4}) {
      const std::string name = std::string("Compare_Mix/") + mix.name + "/" + Store::kName + "/procs:" +
                               std::to_string(processes) + "/" + std::to_string(pairs);
      benchmark::RegisterBenchmark(name.c_str(), compareMix<Store>, pairs, mix, processes, seconds)
          ->Iterations(1)
          ->UseManualTime();
    }
  }
}

template <typename Store>
void registerSharedIncrements(size_t pairs, double seconds) {
  if constexpr (kCounts<Store>) {
    for (const int processes : {1, 2, 4}) {
      const std::string name = std::string("Compare_SharedIncrement/") + Store::kName + "/procs:" +
                               std::to_string(processes) + "/" + std::to_string(pairs);
      benchmark::RegisterBenchmark(name.c_str(), compareSharedIncrement<Store>, pairs, processes, seconds)
          ->Iterations(1)
          ->UseManualTime();
    }
  }
}

template <typename... Stores>
void registerAll(const Settings& settings) {
  for (const size_t pairs : settings.sizes) (registerSize<Stores>(pairs), ...);
  for (const size_t pairs : settings.mixSizes) (registerMixes<Stores>(pairs, settings.mixSeconds), ...);
  for (const size_t pairs : settings.mixSizes) (registerSharedIncrements<Stores>(pairs, settings.mixSeconds), ...);
  for (const size_t pairs : settings.wipeSizes) (registerWipe<Stores>(pairs, settings.wipePairs), ...);
}

std::vector<size_t> sizesFrom(const char* list) {
  std::vector<size_t> sizes;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) sizes.push_back(std::stoul(item));
  return sizes;
}

// Takes this program's own flags out of argv, leaving Google Benchmark's.
Settings takeSettings(int& argc, char** argv) {
  Settings settings;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--mix_seconds=", 0) == 0) settings.mixSeconds = std::stod(arg.substr(14));
    else if (arg.rfind("--sizes=", 0) == 0) settings.sizes = sizesFrom(argv[i] + 8);
    else if (arg.rfind("--mix_sizes=", 0) == 0) settings.mixSizes = sizesFrom(argv[i] + 12);
    else if (arg.rfind("--wipe_sizes=", 0) == 0) settings.wipeSizes = sizesFrom(argv[i] + 13);
    else if (arg.rfind("--wipe_pairs=", 0) == 0) settings.wipePairs = std::stoul(arg.substr(13));
    else argv[kept++] = argv[i];
  }
  argc = kept;
  return settings;
}

}  // namespace
}  // namespace zelvik::bench

int main(int argc, char** argv) {
  using namespace zelvik::bench;
  const Settings settings = takeSettings(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RedisServer redis;
  registerAll<ZelvikStore, LmdbStore, BoostStore, RedisStore<1>, RedisStore<kRedisPipelineDepth>>(settings);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
