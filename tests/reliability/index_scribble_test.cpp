// Random words written into a channel's index of its keys, as a program of
// the same user that writes where it should not, while processes of workers
// write and read their own keys through the index: no process crashes, every
// answer each worker gets is the one its model says (a found pair, or a key
// it does not hold), and afterwards the channel holds every pair the workers
// were told was stored, once, and a repair finds nothing more to do than
// build the index afresh.
//
// `make test` scribbles for two seconds; the long form is the same test with
// ZELVIK_SCRIBBLE_SECONDS set:
//   ZELVIK_SCRIBBLE_SECONDS=60 build/native/reliability_tests --gtest_filter='IndexScribble.*'
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "frame/platform.h"
#include "reliability/area_peek.h"
#include "reliability/worker_process.h"
#include "store/index/key_index.h"
#include "support/library.h"
#include "support/names.h"

namespace zelvik::test {
namespace {

constexpr int kProcesses = 2;
constexpr int kThreadsPerProcess = 2;

int scribbleMilliseconds() { return 1000 * askedOrBounded("ZELVIK_SCRIBBLE_SECONDS", 2); }

// One stray write: mostly into a slot that holds an entry (a random word over
// its offset or its tag, or eight zero bytes over it), else a random word
// anywhere in the object, now and then into the header's words.
void scribble(KeyIndex index, std::mt19937_64& random) {
  using namespace index_layout;
  const uint32_t slots = (index.size - kLines) / kLineBytes * kLineSlots;
  const uint32_t kind = random() % 20;
  if (kind == 0) return storeU32(index.base + 4 * (random() % 5), static_cast<uint32_t>(random()));
  if (kind < 4) return storeU32(index.base + 4 * (random() % (index.size / 4)), static_cast<uint32_t>(random()));
  uint32_t slot = random() % slots;
  for (uint32_t looked = 0; looked < slots && loadU32(index.base + slotOffset(slot)) == 0; ++looked) {
    slot = (slot + 1) % slots;
  }
  uint8_t* at = index.base + slotOffset(slot);
  if (kind < 8) return storeU64(at, 0);
  storeU32(at + 4 * (random() % 2), static_cast<uint32_t>(random()));
}

TEST(IndexScribble, RandomWordsWrittenIntoTheIndexWhileWorkersRunCostNoPair) {
  if (!platform::kChannelsAreOurOwn) GTEST_SKIP() << "Windows keeps no index of the keys";
  const uint64_t seed = stressSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  const std::string name = uniqueName("scribble");
  zelvik_channel* channel = lib().cacheInitA(name.c_str(), 2);
  ASSERT_NE(channel, nullptr);

  const int milliseconds = scribbleMilliseconds();
  WorkerProcesses workers;
  for (int process = 0; process < kProcesses; ++process) {
    WorkloadPlan plan;
    plan.worker = process * kThreadsPerProcess;
    plan.seed = seed + 1000 * process;
    plan.operations = 1 << 30;  // bounded by time
    plan.milliseconds = milliseconds;
    workers.start(name, kThreadsPerProcess, plan);
  }
  const KeyIndex index = indexOf(channel);
  std::mt19937_64 random(seed);
  long long scribbles = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < deadline) {
    scribble(index, random);
    ++scribbles;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  WorkerReport all;
  for (int exitCode : workers.waitAll(all)) EXPECT_EQ(exitCode, 0);

  AreaCheck check = checkChannelBytes(channel);
  EXPECT_TRUE(check.whole()) << describeCheck(check);
  EXPECT_EQ(listChannel(channel), all.pairs);
  repairChannelBytes(channel);
  EXPECT_EQ(indexProblemOf(channel), "");
  for (const auto& [key, value] : all.pairs) EXPECT_STREQ(lib().cacheGetA(channel, key.c_str()), value.c_str()) << key;
  EXPECT_EQ(lib().cacheCount(channel), static_cast<int32_t>(all.pairs.size()));
  std::printf("%lld stray writes into the index beside %lld operations of %d processes x %d threads; %s", scribbles,
              all.operations, kProcesses, kThreadsPerProcess, describeCheck(check).c_str());
  lib().cacheClose(channel);
}

}  // namespace
}  // namespace zelvik::test
