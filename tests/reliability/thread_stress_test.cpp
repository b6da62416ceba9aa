// Several threads of one process on one channel: sharing one handle (and so
// its cursors, its string pool and its last error) or each with a handle of
// its own. Each thread's keys read back as it last wrote them, and at the end
// the channel holds exactly what all of them last wrote. The ThreadSanitizer
// build runs this suite alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ostream>
#include <thread>

#include "reliability/area_peek.h"
#include "reliability/shared_keys.h"
#include "reliability/workload.h"
#include "store/format/record_header.h"
#include "support/library.h"
#include "support/names.h"

namespace zelvik::test {
namespace {

constexpr int kThreads = 4;

struct Sharing {
  const char* name;
  bool oneHandle;
};

void PrintTo(const Sharing& param, std::ostream* out) { *out << param.name; }

class ThreadStress : public testing::TestWithParam<Sharing> {};

TEST_P(ThreadStress, EveryThreadKeepsItsPairsAndTheAreaStaysWhole) {
  const uint64_t seed = stressSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  const std::string name = uniqueName("threads");
  std::vector<zelvik_channel*> channels;
  for (int thread = 0; thread < kThreads; ++thread) {
    if (thread == 0 || !GetParam().oneHandle) channels.push_back(lib().cacheInitA(name.c_str(), 8));
    else channels.push_back(channels.front());
    ASSERT_NE(channels.back(), nullptr);
  }

  WorkloadPlan plan;
  plan.seed = seed;
  plan.operations = 10000;
  plan.milliseconds = 20000;
  plan.ownsHandle = !GetParam().oneHandle;
  const std::vector<WorkloadResult> results = runWorkloadThreads(channels, plan);
  EXPECT_EQ(failuresOf(results), "");

  const AreaCheck check = checkChannelBytes(channels.front());
  EXPECT_TRUE(check.whole()) << describeCheck(check);
  EXPECT_EQ(listChannel(channels.front()), mergedPairs(results));
  lib().cacheClose(channels.front());
  if (!GetParam().oneHandle) {
    for (int thread = 1; thread < kThreads; ++thread) lib().cacheClose(channels[thread]);
  }
}

INSTANTIATE_TEST_SUITE_P(Handles, ThreadStress, testing::Values(Sharing{"OneHandle", true}, Sharing{"OwnHandles", false}),
                         [](const testing::TestParamInfo<Sharing>& info) { return std::string(info.param.name); });

// Writer and reader threads on the same keys: two writers and two readers
// that share one handle, two readers with a handle each. The readers take no
// lock, and see only whole values a writer stored; at the end each key holds
// its last writer's last word and the index agrees with the records.
TEST(ThreadStress, ReadersAndWritersOfTheSameKeysOnSharedAndOwnHandles) {
  const uint64_t seed = stressSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  const std::string name = uniqueName("sharedkeys");
  zelvik_channel* shared = lib().cacheInitA(name.c_str(), 8);
  zelvik_channel* own[2] = {lib().cacheInitA(name.c_str(), 8), lib().cacheInitA(name.c_str(), 8)};
  ASSERT_NE(shared, nullptr);
  ASSERT_NE(own[0], nullptr);
  ASSERT_NE(own[1], nullptr);

  SharedKeysPlan writers;
  writers.seed = seed;
  writers.operations = 4000;
  writers.ownsHandle = false;
  SharedKeysPlan sharingReaders = writers;
  sharingReaders.writers = false;
  sharingReaders.first = 2;
  sharingReaders.seed = seed + 100;
  SharedKeysPlan ownReaders = sharingReaders;
  ownReaders.first = 4;
  ownReaders.seed = seed + 200;
  ownReaders.ownsHandle = true;
  SharedKeysResult results[3];
  std::thread groups[] = {
      std::thread([&] { results[0] = runSharedKeys({shared, shared}, writers); }),
      std::thread([&] { results[1] = runSharedKeys({shared, shared}, sharingReaders); }),
      std::thread([&] { results[2] = runSharedKeys({own[0], own[1]}, ownReaders); }),
  };
  for (std::thread& group : groups) group.join();
  for (const SharedKeysResult& result : results) EXPECT_EQ(failuresOf(result), "");

  const AreaCheck check = checkChannelBytes(shared);
  EXPECT_TRUE(check.whole()) << describeCheck(check);
  EXPECT_EQ(indexProblemOf(shared), "");
  EXPECT_EQ(disagreementsWithLastWords(listChannel(shared), results[0].lastWords, writers.keys), "");
  for (zelvik_channel* channel : {shared, own[0], own[1]}) lib().cacheClose(channel);
}

// Opening, listing, flagging and closing channels from several threads at
// once. The process's last error and the name buffer of cacheChannelByPosA
// are shared by its threads without a lock, as documented: these calls race
// on them on purpose, and the ThreadSanitizer build names those races alone
// in its suppressions.
TEST(ThreadStress, ThreadsShareTheRegistryAndItsNameBuffer) {
  std::vector<std::string> names;
  std::vector<zelvik_channel*> channels;
  for (int i = 0; i < 3; ++i) {
    names.push_back(uniqueName("listed"));
    channels.push_back(lib().cacheInitA(names.back().c_str(), 2));
    ASSERT_NE(channels.back(), nullptr);
  }
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([thread] {
      for (int i = 0; i < 300; ++i) {
        const std::string name = uniqueName("churn");
        zelvik_channel* channel = lib().cacheInitA(name.c_str(), 2);
        lib().cacheDebugEnable(channel, thread);
        // The name is read after the call, as every caller reads it, while
        // another thread's call may be filling the buffer anew.
        const size_t length = std::strlen(lib().cacheChannelByPosA(i % 4));
        EXPECT_LE(length, 63u);
        const char16_t* wide = lib().cacheChannelByPosW(i % 4);
        EXPECT_NE(wide, nullptr);
        lib().cacheChannelCount();
        lib().cacheClose(channel);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_GE(lib().cacheChannelCount(), 3);
  for (zelvik_channel* channel : channels) lib().cacheClose(channel);
}

// A write into the area outside the data lock, on purpose, by a thread that
// also reads without the lock, while another thread stores the same pair
// under the lock. It is a race, and the ThreadSanitizer build must report it:
// the reads that take no lock are the only accesses it is told to ignore, and
// that ignoring ends with each read. Built into the ThreadSanitizer build
// alone, which runs it on its own and passes when the report names the stray
// write (tests/reliability/CMakeLists.txt).
#if defined(__SANITIZE_THREAD__)
[[gnu::noinline]] void strayWrite(uint8_t* at, uint8_t byte) { *at = byte; }

TEST(ThreadSanitizerCanary, AWriteOutsideTheLockIsReported) {
  const std::string name = uniqueName("stray");
  zelvik_channel* channel = lib().cacheInitA(name.c_str(), 2);
  ASSERT_NE(channel, nullptr);
  // One pair whose value keeps its length, so that its one value byte stays
  // where the first record's header and one-byte key leave it.
  ASSERT_EQ(lib().cacheSetA(channel, "k", "a"), CACHE_OK);
  const RecordArea area = areaOf(channel);
  uint8_t* const valueByte = area.base + firstRecordOf(area) + layout::kKeyBytes + 1;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; !done.load(std::memory_order_relaxed) && i < 200000; ++i) {
      const char value[2] = {static_cast<char>('a' + i % 26), 0};
      lib().cacheSetA(channel, "k", value);
    }
  });
  for (int i = 0; i < 200000; ++i) {
    lib().cacheGetA(channel, "k");
    strayWrite(valueByte, 'z');
  }
  done = true;
  writer.join();
  lib().cacheClose(channel);
}
#endif

}  // namespace
}  // namespace zelvik::test
