// Counters that threads of several processes add to at once, through the
// increment export: each thread picks one of a few counters at random, adds
// 1, and once the library said yes adds 1 to that counter's tally too, so
// that what was acknowledged outlives a process that is killed. A killed
// thread leaves at most one increment that was made and never tallied (it
// died between the two), so whatever the kills, each counter ends at its
// tally or above, and all of them together at most one a killed thread
// above their tallies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zelvik.h"

namespace zelvik::test {

struct CounterPlan {
  int counters = 4;
  uint64_t seed = 1;
  int milliseconds = 3000;  // how long each thread counts
  // When not empty, the process announces itself there once its channels
  // are open (worker_process.h).
  std::string announceTo;
};

struct CounterResult {
  long long acknowledged = 0;         // increments the library said yes to
  std::vector<std::string> failures;  // the first few
};

// Counts on channels[i] from thread i, with seed plan.seed + i, for
// plan.milliseconds; every increment must succeed with a sum above the last
// one the thread saw of that counter.
CounterResult runCounters(const std::vector<zelvik_channel*>& channels, const CounterPlan& plan);

std::string counterKey(int counter);
std::string tallyKey(int counter);

std::vector<std::string> counterArguments(const CounterPlan& plan);
CounterPlan counterPlanFromArguments(const std::vector<std::string>& args, size_t first);

}  // namespace zelvik::test
