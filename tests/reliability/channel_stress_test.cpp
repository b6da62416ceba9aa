// Several processes, with several threads each, run random mixes of every
// key/value and enumeration call on one channel; each checks that its own
// keys read back as it last wrote them, and at the end the channel holds
// exactly the pairs all of them last wrote and its bytes keep every rule.
// Then writer processes and reader processes on the same few keys: every
// read, taken without a lock while the writers resize and move the records,
// hands back a whole value some writer stored for the key, or none.
#include <gtest/gtest.h>

#include <cstdio>

#include "frame/platform.h"
#include "reliability/area_peek.h"
#include "reliability/worker_process.h"
#include "support/library.h"
#include "support/names.h"

namespace zelvik::test {
namespace {

constexpr int kProcesses = 4;
constexpr int kThreadsPerProcess = 2;

// How long the writers and readers of shared keys run: two seconds in
// `make test`, as many as ZELVIK_SHARED_KEYS_SECONDS says in the long form:
//   ZELVIK_SHARED_KEYS_SECONDS=120 build/native/reliability_tests --gtest_filter='ChannelStress.*Shared*'
int sharedKeysMilliseconds() { return 1000 * askedOrBounded("ZELVIK_SHARED_KEYS_SECONDS", 2); }

TEST(ChannelStress, ProcessesAndThreadsKeepTheirOwnPairsAndTheAreaWhole) {
  const uint64_t seed = stressSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  const std::string name = uniqueName("stress");
  zelvik_channel* channel = lib().cacheInitA(name.c_str(), 8);
  ASSERT_NE(channel, nullptr);

  WorkerProcesses workers;
  for (int process = 0; process < kProcesses; ++process) {
    WorkloadPlan plan;
    plan.worker = process * kThreadsPerProcess;
    plan.seed = seed + 1000 * process;
    plan.operations = 10000;
    plan.milliseconds = 20000;
    workers.start(name, kThreadsPerProcess, plan);
  }
  WorkerReport all;
  for (int exitCode : workers.waitAll(all)) EXPECT_EQ(exitCode, 0);

  const AreaCheck check = checkChannelBytes(channel);
  EXPECT_TRUE(check.whole()) << describeCheck(check);
  EXPECT_EQ(listChannel(channel), all.pairs);
  std::printf("%d processes x %d threads, %lld operations; %s", kProcesses, kThreadsPerProcess, all.operations,
              describeCheck(check).c_str());
  lib().cacheClose(channel);
}

// A change through one handle moves the records under another handle's
// cursor without moving the cursor. Packed (Windows), the first record
// shrinks by the size of one of the others, all of one size, and the cursor
// sits on a whole record one position later than it holds: a read of the last
// position walked from there ran out of records and called the whole channel
// damaged. Spaced (Linux), the first record is written anew at the end and
// its old place becomes a hole: the records under the cursor stay where they
// are, each one position earlier, and a read of the last position walked from
// there would give k5 where k0 now stands.
TEST(ChannelStress, AListingAfterAnotherHandleMovedTheRecordsReadsTheLastPair) {
  const std::string name = uniqueName("moved");
  zelvik_channel* reader = lib().cacheInitA(name.c_str(), 2);
  zelvik_channel* writer = lib().cacheInitA(name.c_str(), 2);
  ASSERT_NE(reader, nullptr);
  ASSERT_NE(writer, nullptr);
  // Records of 20 bytes around key and value: "k1" to "k5" take 23 bytes,
  // "k0" first twice that.
  ASSERT_EQ(lib().cacheSetA(writer, "k0", std::string(24, 'v').c_str()), CACHE_OK);
  for (const char* key : {"k1", "k2", "k3", "k4", "k5"}) ASSERT_EQ(lib().cacheSetA(writer, key, "v"), CACHE_OK);
  EXPECT_STREQ(lib().cacheKeyA(reader, 2), "k2");
  EXPECT_STREQ(lib().cacheValueA(reader, 2), "v");
  ASSERT_EQ(lib().cacheSetA(writer, "k0", "v"), CACHE_OK);
  const char* const last = platform::kChannelsAreOurOwn ? "k0" : "k5";
  EXPECT_STREQ(lib().cacheKeyA(reader, 5), last);
  EXPECT_EQ(lib().cacheError(reader), CACHE_OK);
  EXPECT_STREQ(lib().cacheValueA(reader, 5), "v");
  EXPECT_EQ(lib().cacheError(reader), CACHE_OK);
  lib().cacheClose(writer);
  lib().cacheClose(reader);
}

TEST(ChannelStress, ReadersOfSharedKeysSeeOnlyWholeValuesTheWritersStored) {
  const uint64_t seed = stressSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  const std::string name = uniqueName("shared");
  zelvik_channel* channel = lib().cacheInitA(name.c_str(), 8);
  ASSERT_NE(channel, nullptr);

  // A writer process whose two threads share a handle, and two reader
  // processes of two threads, one with a handle per thread, one whose
  // threads share theirs.
  WorkerProcesses workers;
  for (int process = 0; process < 3; ++process) {
    SharedKeysPlan plan;
    plan.writers = process == 0;
    plan.first = 2 * process;
    plan.seed = seed + 1000 * process;
    plan.milliseconds = sharedKeysMilliseconds();
    plan.ownsHandle = process == 1;
    workers.start(name, 2, plan);
  }
  WorkerReport all;
  for (int exitCode : workers.waitAll(all)) EXPECT_EQ(exitCode, 0);

  const AreaCheck check = checkChannelBytes(channel);
  EXPECT_TRUE(check.whole()) << describeCheck(check);
  EXPECT_EQ(indexProblemOf(channel), "");
  EXPECT_EQ(disagreementsWithLastWords(listChannel(channel), all.pairs, SharedKeysPlan{}.keys), "");
  std::printf("a writer and 2 reader processes of 2 threads, %lld calls; %s", all.operations,
              describeCheck(check).c_str());
  lib().cacheClose(channel);
}

}  // namespace
}  // namespace zelvik::test
