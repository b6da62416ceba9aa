// Processes killed at random moments while they write, beside survivors that
// go on working: the survivors are never held up by a lock a dead process
// owned, none of their calls crashes or hands back text nobody wrote, and
// afterwards either the channel is whole and holds every survivor's pairs as
// last written, or the checker says where a kill left it damaged and a
// repair makes it whole again.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "reliability/area_peek.h"
#include "reliability/worker_process.h"
#include "support/library.h"
#include "support/names.h"

namespace zelvik::test {
namespace {

constexpr int kSurvivors = 2;
constexpr int kThreadsPerSurvivor = 2;
// Starting a process under Wine takes a good part of a second.
#ifdef _WIN32
constexpr int kKills = 20;
#else
constexpr int kKills = 30;
#endif
// Every victim is this worker: its keys come first in the channel, so that
// each of its stores that changes a size moves every survivor's record.
constexpr int kVictimWorker = 90;

TEST(KillUnderLoad, SurvivorsGoOnAndTheCheckerTellsWhatAKillLeft) {
  const uint64_t seed = stressSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 random(seed);
  const std::string name = uniqueName("kill");
  zelvik_channel* channel = lib().cacheInitA(name.c_str(), 8);
  ASSERT_NE(channel, nullptr);
  WorkloadPlan victim;
  victim.worker = kVictimWorker;
  victim.operations = 1 << 30;  // killed long before
  victim.milliseconds = 60000;
  victim.largestValue = 4000;
  victim.exact = false;  // it shares its keys with the victims before it
  for (int key = 0; key < victim.keySpace; ++key) {
    ASSERT_EQ(lib().cacheSetA(channel, workloadKey(kVictimWorker, key).c_str(), ""), CACHE_OK);
  }

  WorkerProcesses survivors;
  for (int process = 0; process < kSurvivors; ++process) {
    WorkloadPlan plan;
    plan.worker = process * kThreadsPerSurvivor;
    plan.seed = seed + 1000 * process;
    plan.operations = 1 << 30;  // bounded by time: they work until the kills are over
    plan.milliseconds = 120 * kKills + 3000;
    survivors.start(name, kThreadsPerSurvivor, plan);
  }
  for (int kill = 0; kill < kKills; ++kill) {
    victim.seed = seed + 7919 * (kill + 1);
    WorkerProcesses::startAndKill(name, victim, 10 + static_cast<int>(random() % 100));
  }
  WorkerReport survivorReport;
  const std::vector<int> exitCodes = survivors.waitAll(survivorReport);
  for (int exitCode : exitCodes) {
    // 0: every answer agreed; 1: some did not, which damage explains;
    // anything else is a crash.
    EXPECT_TRUE(exitCode == 0 || exitCode == 1) << "a survivor ended with " << exitCode;
  }

  const AreaCheck check = checkChannelBytes(channel);
  std::printf("%d kills beside %d survivors of %lld operations: %s", kKills, kSurvivors, survivorReport.operations,
              describeCheck(check).c_str());
  if (check.whole()) {
    for (int exitCode : exitCodes) EXPECT_EQ(exitCode, 0);
    PairMap survivorPairs;
    for (const auto& [key, value] : listChannel(channel)) {
      int worker = 0;
      ASSERT_TRUE(isWorkloadKey(key, &worker)) << key;
      if (worker != kVictimWorker) survivorPairs[key] = value;
    }
    EXPECT_EQ(survivorPairs, survivorReport.pairs);
  } else {
    const AreaRepair repair = repairArea(areaOf(channel));
    std::printf("%s", describeRepair(repair).c_str());
    const AreaCheck after = checkChannelBytes(channel);
    EXPECT_TRUE(after.whole()) << describeCheck(after);
  }
  // Whatever the kills left, the channel goes on working.
  EXPECT_EQ(lib().cacheSetA(channel, "after", "the kills"), CACHE_OK);
  EXPECT_STREQ(lib().cacheGetA(channel, "after"), "the kills");
  EXPECT_TRUE(checkChannelBytes(channel).whole());
  lib().cacheClose(channel);
}

}  // namespace
}  // namespace zelvik::test
