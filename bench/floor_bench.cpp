// The floor of the platform: what a call of the library cannot avoid, timed
// on its own. An uncontended lock/unlock pair of the same named mutexes
// through the platform seam, the heap copy and pool append that every text
// result needs, a bare walk over record headers laid out as in a channel (a
// dependent chain of loads: the price of the linear layout), a plain pass over
// the bytes of a full channel, and those pieces put together as the floor of
// each key/value call. The report divides each export's time by its floor.
// Floor_GetNoLock is what is left of a get once it takes no lock and copies
// into blocks of its own: the walk and a bump-allocated copy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/platform.h"
#include "store/format/record_header.h"
#include "support/pooling.h"
#include "support/process_id.h"
#include "support/record_image.h"
#include "support/benchmark_workload.h"
#include "util/little_endian.h"

namespace zelvik::bench {
namespace {

constexpr uint32_t kSmallRegion = 2u << 20;
constexpr uint32_t kFullRegion = 20u << 20;

platform::OsHandle floorMutex(const char* role) {
  char name[96];
  std::snprintf(name, sizeof name, "zelvik_bench_floor_%lu_%s", currentProcessId(), role);
  platform::OsHandle mutex = platform::openMutex(name);
  if (mutex == nullptr) {
    std::fprintf(stderr, "cannot open the mutex %s\n", name);
    std::abort();
  }
  return mutex;
}

// The data lock and the read lock of a channel, as two distinct mutexes.
struct FloorLocks {
  platform::OsHandle data = floorMutex("data");
  platform::OsHandle read = floorMutex("read");
  ~FloorLocks() {
    platform::closeMutex(data);
    platform::closeMutex(read);
  }
};

FloorLocks& locks() {
  static FloorLocks theLocks;
  return theLocks;
}

// The heap copy of a text result, recorded in a pool that grows by doubling
// from nothing and is released every kCleanupEvery copies, as a handle's is.
class PooledCopies {
 public:
  ~PooledCopies() { release(); }
  static char* copy(const uint8_t* bytes, size_t length) {
    char* text = static_cast<char*>(std::malloc(length + 1));
    std::memcpy(text, bytes, length);
    text[length] = 0;
    return text;
  }
  void append(char* text) {
    if (count_ == capacity_) {
      capacity_ = capacity_ == 0 ? 1 : 2 * count_;
      items_ = static_cast<void**>(std::realloc(items_, capacity_ * sizeof(void*)));
    }
    items_[count_++] = text;
  }
  void add(const uint8_t* bytes, size_t length) { append(copy(bytes, length)); }
  // The pool's work as a host's calls pay for it: each append under the read
  // lock, and the release every kCleanupEvery results under it too.
  void appendUnderLock(platform::OsHandle readLock, char* text) {
    platform::lockMutex(readLock);
    append(text);
    platform::unlockMutex(readLock);
  }
  void releaseUnderLockWhenFull(platform::OsHandle readLock) {
    if (!full()) return;
    platform::lockMutex(readLock);
    release();
    platform::unlockMutex(readLock);
  }
  bool full() const { return count_ >= kCleanupEvery; }
  void release() {
    for (size_t i = 0; i < count_; ++i) std::free(items_[i]);
    std::free(items_);
    items_ = nullptr;
    count_ = capacity_ = 0;
  }

 private:
  void** items_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

// Copies carved one after the other from one 64 KiB block, the whole block
// taken back every kCleanupEvery copies: a pooled copy without malloc.
class BumpCopies {
 public:
  BumpCopies() : block_(static_cast<char*>(std::malloc(kBlockBytes))) {}
  ~BumpCopies() { std::free(block_); }
  BumpCopies(const BumpCopies&) = delete;
  BumpCopies& operator=(const BumpCopies&) = delete;
  char* copy(const uint8_t* bytes, size_t length) {
    char* text = block_ + used_;
    std::memcpy(text, bytes, length);
    text[length] = 0;
    used_ += length + 1;
    if (++count_ == kCleanupEvery) used_ = count_ = 0;
    return text;
  }

 private:
  static constexpr size_t kBlockBytes = size_t{64} << 10;
  static_assert(kCleanupEvery * (kValueBytes + 1) <= kBlockBytes, "a block holds every copy between two cleanups");
  char* block_;
  size_t used_ = 0;
  size_t count_ = 0;
};

// Steps over `steps` records from `at`: every step needs the lengths that
// the step before it loaded.
template <typename Byte>
inline Byte* walk(Byte* at, int64_t steps) {
  for (int64_t i = 0; i < steps; ++i) at += loadU32(at + layout::kKeyLength) + loadU32(at + layout::kValueLength) + layout::kRecordOverhead;
  return at;
}

const uint8_t* valueOf(const uint8_t* record) { return record + layout::kKeyBytes + loadU32(record + layout::kKeyLength); }

// The channels the export benchmarks measure positions in hold 100 pairs.
const RecordImage& hundredPairs() {
  static RecordImage image(workload(100), 100, kSmallRegion);
  return image;
}

const RecordImage& fullChannel() {
  static RecordImage image(workload(pairsFilling(kFullRegion)), pairsFilling(kFullRegion), kFullRegion);
  return image;
}

void Floor_LockPair(benchmark::State& state) {
  platform::OsHandle mutex = locks().data;
  for (auto _ : state) {
    platform::lockMutex(mutex);
    platform::unlockMutex(mutex);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Floor_LockPair)->UseRealTime();

void Floor_TickCount(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(platform::tickCount());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Floor_TickCount)->UseRealTime();

void Floor_PooledCopy(benchmark::State& state) {
  const std::string text = randomText(static_cast<size_t>(state.range(0)), 1);
  PooledCopies pool;
  for (auto _ : state) {
    pool.add(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (pool.full()) pool.release();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Floor_PooledCopy)->ArgName("bytes")->Arg(16)->Arg(32)->UseRealTime();

void Floor_Walk(benchmark::State& state) {
  const uint8_t* first = hundredPairs().firstRecord();
  const int64_t position = state.range(0);
  for (auto _ : state) {
    const uint8_t* at = walk(first, position);
    benchmark::DoNotOptimize(at);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Floor_Walk)->ArgName("pos")->Arg(0)->Arg(50)->Arg(99)->UseRealTime();

// A walk over every header of a full 20 MiB channel, and a plain pass that
// reads every byte of the same records: the floors of a miss there.
void Floor_WalkFullChannel(benchmark::State& state) {
  const RecordImage& image = fullChannel();
  for (auto _ : state) {
    const uint8_t* end = walk(image.firstRecord(), image.recordCount());
    benchmark::DoNotOptimize(end);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * image.usedBytes());
}
BENCHMARK(Floor_WalkFullChannel)->UseRealTime();

void Floor_PassFullChannel(benchmark::State& state) {
  const RecordImage& image = fullChannel();
  const uint8_t* bytes = image.firstRecord();
  const size_t words = image.usedBytes() / sizeof(uint64_t);
  for (auto _ : state) {
    uint64_t sum = 0;
    for (size_t i = 0; i < words; ++i) {
      uint64_t word;
      std::memcpy(&word, bytes + i * sizeof word, sizeof word);
      sum += word;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * image.usedBytes());
}
BENCHMARK(Floor_PassFullChannel)->UseRealTime();

// The floor of a get hit at a position of a 100-pair channel: the data lock,
// the walk to the record, the pooled copy of its value under the read lock.
void Floor_Get(benchmark::State& state) {
  const uint8_t* first = hundredPairs().firstRecord();
  const int64_t position = state.range(0);
  PooledCopies pool;
  for (auto _ : state) {
    platform::lockMutex(locks().data);
    const uint8_t* record = walk(first, position);
    char* copy = PooledCopies::copy(valueOf(record), loadU32(record + layout::kValueLength));
    pool.appendUnderLock(locks().read, copy);
    platform::unlockMutex(locks().data);
    pool.releaseUnderLockWhenFull(locks().read);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Floor_Get)->ArgName("pos")->Arg(0)->Arg(50)->Arg(99)->UseRealTime();

// The floor of a get hit at a uniform random position of a small channel,
// with no lock at all: the header walk to the record and the copy of its
// value into a block the handle owns. The positions are the workload's picks,
// as Exports_GetHitRandom's keys are.
void Floor_GetNoLock(benchmark::State& state) {
  const size_t pairs = static_cast<size_t>(state.range(0));
  static RecordImage image(workload(pairs), pairs, kSmallRegion);
  const Workload& work = workload(pairs);
  const uint8_t* first = image.firstRecord();
  BumpCopies copies;
  size_t turn = 0;
  for (auto _ : state) {
    const uint8_t* record = walk(first, static_cast<int64_t>(work.pick(turn++)));
    benchmark::DoNotOptimize(copies.copy(valueOf(record), loadU32(record + layout::kValueLength)));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Floor_GetNoLock)->ArgName("pairs")->Arg(10)->UseRealTime();

// The floor of an exists hit: the data lock and the walk.
void Floor_Exists(benchmark::State& state) {
  const uint8_t* first = hundredPairs().firstRecord();
  const int64_t position = state.range(0);
  for (auto _ : state) {
    platform::lockMutex(locks().data);
    const uint8_t* record = walk(first, position);
    benchmark::DoNotOptimize(record);
    platform::unlockMutex(locks().data);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Floor_Exists)->ArgName("pos")->Arg(0)->Arg(50)->Arg(99)->UseRealTime();

// The floor of a same-size replacement: the data lock, the walk, the record's
// bytes written anew with a fresh stamp.
void Floor_Set(benchmark::State& state) {
  static RecordImage image(workload(100), 100, kSmallRegion);
  const Workload& work = workload(100);
  const int64_t position = state.range(0);
  size_t turn = 0;
  for (auto _ : state) {
    const std::string& value = (turn++ & 1) ? work.values[position] : work.otherValues[position];
    const std::string& key = work.keys[position];
    platform::lockMutex(locks().data);
    uint8_t* record = walk(image.firstRecord(), position);
    const auto k = static_cast<uint32_t>(key.size());
    const auto v = static_cast<uint32_t>(value.size());
    storeU32(record + layout::kCheckProduct, k * v);
    storeU32(record + layout::kCheckSum, k + v);
    storeU32(record + layout::kKeyLength, k);
    storeU32(record + layout::kValueLength, v);
    std::memcpy(record + layout::kKeyBytes, key.data(), k);
    std::memcpy(record + layout::kKeyBytes + k, value.data(), v);
    storeU32(record + layout::kKeyBytes + k + v, platform::tickCount());
    platform::unlockMutex(locks().data);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Floor_Set)->ArgName("pos")->Arg(0)->Arg(50)->Arg(99)->UseRealTime();

// The floor of one step of a listing by position: the data lock, one header
// step from the cursor, the pooled copy of the key (or of the value, for a
// listing of values) under the read lock.
template <bool Values>
void listStep(benchmark::State& state) {
  const RecordImage& image = hundredPairs();
  const uint8_t* cursor = image.firstRecord();
  uint32_t index = 0;
  PooledCopies pool;
  for (auto _ : state) {
    platform::lockMutex(locks().data);
    char* copy = Values ? PooledCopies::copy(valueOf(cursor), loadU32(cursor + layout::kValueLength))
                        : PooledCopies::copy(cursor + layout::kKeyBytes, loadU32(cursor + layout::kKeyLength));
    cursor = walk(cursor, 1);
    if (++index == image.recordCount()) {
      cursor = image.firstRecord();
      index = 0;
    }
    pool.appendUnderLock(locks().read, copy);
    platform::unlockMutex(locks().data);
    pool.releaseUnderLockWhenFull(locks().read);
  }
  state.SetItemsProcessed(state.iterations());
}

void Floor_ListStep(benchmark::State& state) { listStep<false>(state); }
void Floor_ListValueStep(benchmark::State& state) { listStep<true>(state); }
BENCHMARK(Floor_ListStep)->UseRealTime();
BENCHMARK(Floor_ListValueStep)->UseRealTime();

}  // namespace
}  // namespace zelvik::bench
