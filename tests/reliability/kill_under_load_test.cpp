// Processes killed at random moments while they write, beside survivors that
// go on working: the survivors are never held up by a lock a dead process
// owned and none of their calls crashes or hands back text nobody wrote, and
// afterwards the channel is whole, holds every survivor's pairs exactly as
// last written, and every pair of the victims is one a victim wrote, whole:
// the next owner of the lock completed whatever change a kill cut short.
// The same with writers and readers on the same keys: the readers, which
// take no lock, see only whole values while the writers die in their
// changes, and afterwards the channel's index agrees with its records. And
// with counters that survivors and victims add to at once: no increment the
// library acknowledged is lost, and none is made twice.
//
// `make test` runs a bounded form (30 kills natively, 20 under Wine); the
// long form is the same test with ZELVIK_KILLS set, as the figures in
// docs/RELIABILITY.md were made:
//   ZELVIK_KILLS=200 build/native/reliability_tests --gtest_filter='KillUnderLoad.*'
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
constexpr int kBoundedKills = 20;
constexpr int kMillisecondsPerKill = 1500;
#else
constexpr int kBoundedKills = 30;
constexpr int kMillisecondsPerKill = 150;
#endif
// Every victim is this worker: its keys come first in the channel, so that
// each of its stores that changes a size moves every survivor's record.
constexpr int kVictimWorker = 90;

int killsToMake() { return askedOrBounded("ZELVIK_KILLS", kBoundedKills); }

TEST(KillUnderLoad, TheChannelStaysWholeAndLosesNoPairWhateverAKillCutShort) {
  const uint64_t seed = stressSeed();
  const int kills = killsToMake();
  SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(kills) + " kills");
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
  victim.announceTo = name + "-ready";
  for (int key = 0; key < victim.keySpace; ++key) {
    ASSERT_EQ(lib().cacheSetA(channel, workloadKey(kVictimWorker, key).c_str(), ""), CACHE_OK);
  }

  WorkerProcesses survivors;
  for (int process = 0; process < kSurvivors; ++process) {
    WorkloadPlan plan;
    plan.worker = process * kThreadsPerSurvivor;
    plan.seed = seed + 1000 * process;
    plan.operations = 1 << 30;  // bounded by time: they work until the kills are over
    plan.milliseconds = kMillisecondsPerKill * kills + 3000;
    survivors.start(name, kThreadsPerSurvivor, plan);
  }
  int killedWhileWorking = 0;
  for (int kill = 0; kill < kills; ++kill) {
    victim.seed = seed + 7919 * (kill + 1);
    killedWhileWorking += WorkerProcesses::startAndKill(name, victim, 10 + static_cast<int>(random() % 100));
  }
  EXPECT_EQ(killedWhileWorking, kills) << "victims that never said they worked";
  WorkerReport survivorReport;
  const std::vector<int> exitCodes = survivors.waitAll(survivorReport);
  // 0: every answer agreed with the survivor's model; anything else is a
  // wrong answer (1) or a crash.
  for (int exitCode : exitCodes) EXPECT_EQ(exitCode, 0) << "a survivor ended with " << exitCode;

  const AreaCheck check = checkChannelBytes(channel);
  EXPECT_TRUE(check.whole()) << describeCheck(check);
  PairMap survivorPairs;
  int victimPairs = 0;
  int tornValues = 0;
  for (const auto& [key, value] : listChannel(channel)) {
    int worker = 0;
    ASSERT_TRUE(isWorkloadKey(key, &worker)) << key;
    if (worker != kVictimWorker) {
      survivorPairs[key] = value;
      continue;
    }
    ++victimPairs;
    // Its first value is the empty one the test stored.
    if (!value.empty() && !isWholeWorkloadValue(key, value)) ++tornValues;
  }
  // A survivor's pair that is missing or holds another value than its writer
  // last stored, or one that its writer deleted.
  int lostPairs = 0;
  for (const auto& [key, value] : survivorReport.pairs) {
    const auto held = survivorPairs.find(key);
    lostPairs += held == survivorPairs.end() || held->second != value;
  }
  for (const auto& [key, value] : survivorPairs) lostPairs += survivorReport.pairs.count(key) == 0;
  std::printf("%d kills (%d while working) beside %d survivors of %lld operations: %s damaged, %d survivor pairs "
              "lost or changed, %d of %d victim values torn\n",
              kills, killedWhileWorking, kSurvivors, survivorReport.operations, check.whole() ? "not" : "",
              lostPairs, tornValues, victimPairs);
  EXPECT_EQ(lostPairs, 0);
  EXPECT_EQ(survivorPairs, survivorReport.pairs);
  EXPECT_EQ(tornValues, 0);
  // And the channel goes on working.
  EXPECT_EQ(lib().cacheSetA(channel, "after", "the kills"), CACHE_OK);
  EXPECT_STREQ(lib().cacheGetA(channel, "after"), "the kills");
  EXPECT_TRUE(checkChannelBytes(channel).whole());
  lib().cacheClose(channel);
}

TEST(KillUnderLoad, ReadersOfSharedKeysSeeOnlyWholeValuesWhileWritersDie) {
  const uint64_t seed = stressSeed();
  const int kills = killsToMake();
  SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(kills) + " kills");
  std::mt19937_64 random(seed);
  const std::string name = uniqueName("killshared");
  zelvik_channel* channel = lib().cacheInitA(name.c_str(), 8);
  ASSERT_NE(channel, nullptr);

  // One writer that lives, so that the keys keep changing between kills,
  // and a reader process of two threads with a handle each.
  WorkerProcesses survivors;
  for (int process = 0; process < 2; ++process) {
    SharedKeysPlan plan;
    plan.writers = process == 0;
    plan.first = 2 * process;
    plan.seed = seed + 1000 * process;
    plan.milliseconds = kMillisecondsPerKill * kills + 3000;
    survivors.start(name, plan.writers ? 1 : 2, plan);
  }
  SharedKeysPlan victim;
  victim.first = 60;
  victim.milliseconds = 60000;  // killed long before
  victim.announceTo = name + "-ready";
  int killedWhileWorking = 0;
  for (int kill = 0; kill < kills; ++kill) {
    victim.seed = seed + 7919 * (kill + 1);
    victim.ownsHandle = kill % 2 == 0;
    killedWhileWorking += WorkerProcesses::startAndKill(name, 2, victim, 10 + static_cast<int>(random() % 100));
  }
  EXPECT_EQ(killedWhileWorking, kills) << "victims that never said they worked";
  WorkerReport survivorReport;
  // 0: every answer had the shape of a whole value; 1 a wrong answer or a
  // blocked call, anything else a crash.
  for (int exitCode : survivors.waitAll(survivorReport)) EXPECT_EQ(exitCode, 0) << "a survivor ended with " << exitCode;

  // A read by position that finds a dead writer's change takes the lock,
  // whose keeper completes it: the listing comes first.
  const PairMap pairs = listChannel(channel);
  const AreaCheck check = checkChannelBytes(channel);
  EXPECT_TRUE(check.whole()) << describeCheck(check);
  EXPECT_EQ(indexProblemOf(channel), "");
  for (const auto& [key, value] : pairs) EXPECT_TRUE(isSharedValue(key, value)) << key << ": " << value;
  std::printf("%d kills (%d while working) beside readers and a writer of %lld calls: %s damaged\n", kills,
              killedWhileWorking, survivorReport.operations, check.whole() ? "not" : "");
  lib().cacheClose(channel);
}

TEST(KillUnderLoad, CountersKeepEveryAcknowledgedIncrementWhileCountersDie) {
  constexpr int kThreads = 2;
  const uint64_t seed = stressSeed();
  const int kills = killsToMake();
  SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(kills) + " kills");
  std::mt19937_64 random(seed);
  const std::string name = uniqueName("killcount");
  zelvik_channel* channel = lib().cacheInitA(name.c_str(), 2);
  ASSERT_NE(channel, nullptr);

  WorkerProcesses survivors;
  for (int process = 0; process < kSurvivors; ++process) {
    CounterPlan plan;
    plan.seed = seed + 1000 * process;
    plan.milliseconds = kMillisecondsPerKill * kills + 3000;
    survivors.start(name, kThreads, plan);
  }
  CounterPlan victim;
  victim.milliseconds = 60000;  // killed long before
  victim.announceTo = name + "-ready";
  int killedWhileWorking = 0;
  for (int kill = 0; kill < kills; ++kill) {
    victim.seed = seed + 7919 * (kill + 1);
    killedWhileWorking += WorkerProcesses::startAndKill(name, kThreads, victim, 10 + static_cast<int>(random() % 100));
  }
  EXPECT_EQ(killedWhileWorking, kills) << "victims that never said they worked";
  WorkerReport survivorReport;
  for (int exitCode : survivors.waitAll(survivorReport)) EXPECT_EQ(exitCode, 0) << "a survivor ended with " << exitCode;

  // Each counter holds at least what its tally acknowledged; together they
  // hold at most one untallied increment for each killed thread.
  const auto valueOf = [&](const std::string& key) {
    const std::string text = lib().cacheGetA(channel, key.c_str());
    return text.empty() ? 0LL : std::stoll(text);
  };
  long long counted = 0;
  long long tallied = 0;
  for (int counter = 0; counter < CounterPlan().counters; ++counter) {
    const long long value = valueOf(counterKey(counter));
    const long long tally = valueOf(tallyKey(counter));
    EXPECT_GE(value, tally) << counterKey(counter) << " lost an acknowledged increment";
    counted += value;
    tallied += tally;
  }
  EXPECT_LE(counted - tallied, static_cast<long long>(kills) * kThreads) << "an increment was made twice";
  EXPECT_GE(tallied, survivorReport.operations);
  EXPECT_TRUE(checkChannelBytes(channel).whole());
  std::printf("%d kills (%d while working) beside %d counting survivors: %lld increments counted, %lld tallied, "
              "%lld of them the survivors'\n",
              kills, killedWhileWorking, kSurvivors, counted, tallied, survivorReport.operations);
  lib().cacheClose(channel);
}

}  // namespace
}  // namespace zelvik::test
