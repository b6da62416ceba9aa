// Several processes, with several threads each, run random mixes of every
// key/value and enumeration call on one channel; each checks that its own
// keys read back as it last wrote them, and at the end the channel holds
// exactly the pairs all of them last wrote and its bytes keep every rule.
#include <gtest/gtest.h>

#include <cstdio>

#include "reliability/area_peek.h"
#include "reliability/worker_process.h"
#include "support/library.h"
#include "support/names.h"

namespace zelvik::test {
namespace {

constexpr int kProcesses = 4;
constexpr int kThreadsPerProcess = 2;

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

}  // namespace
}  // namespace zelvik::test
