// A bounded random mix of every key/value and enumeration export on one
// channel, run by one worker (a thread in some process) over keys of its own,
// checked against a model of what that worker last wrote.
//
// Workers share the channel but never each other's keys: worker 7 owns the
// keys "w07-k000" to "w07-kNNN", so that its model is exact whatever the
// others do, and any text the channel hands back can be told apart from
// garbage by its shape alone.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "zelvik.h"

namespace zelvik::test {

struct WorkloadPlan {
  int worker = 0;              // 0..99: names the worker's keys
  uint64_t seed = 1;           // the whole mix follows from it
  int operations = 1000;       // at most this many
  int milliseconds = 30000;    // and for at most this long
  int keySpace = 40;           // keys per worker
  int largestValue = 600;      // most values are shorter; some reach 8 KiB
  // Whether the worker has its handle to itself. Threads that share one
  // handle share its last error and its string pool, so they neither read
  // the last error after a call nor free their strings while running.
  bool ownsHandle = true;
  // Whether the worker checks every answer against its model. Off for a
  // worker whose keys others write too (each victim of the kill test takes up
  // the keys of the one before it): then only the shape of every answer is
  // checked.
  bool exact = true;
  // A call that takes longer than this counts as blocked: a lock left by a
  // dead process must go to the next waiter, never hold it up.
  int blockedAfterMilliseconds = 10000;
  // When not empty, the channel in which the worker's process stores the
  // pair "ready" with the plan's seed once its channels are open, so that a
  // test can kill it while it works rather than while it starts.
  std::string announceTo;
};

using PairMap = std::map<std::string, std::string>;

struct WorkloadResult {
  int operations = 0;                 // steps made, each one or two calls
  int slowestStepMilliseconds = 0;
  // Answers that disagreed, with the seed and the call: the first ones, since
  // on a damaged channel nearly every answer can disagree.
  std::vector<std::string> failures;
  long long unlistedFailures = 0;
  static constexpr size_t kListedFailures = 20;
  PairMap pairs;                      // the worker's own pairs as it last wrote them
};

// Runs the plan's mix on `channel` and returns what it saw. Ends with a read
// of every key the worker owns.
WorkloadResult runWorkload(zelvik_channel* channel, const WorkloadPlan& plan);

// Runs one worker per entry of `channels` at once, each on its own thread:
// worker plan.worker + i with seed plan.seed + i on channels[i] (entries may
// repeat one handle). Returns their results in that order.
std::vector<WorkloadResult> runWorkloadThreads(const std::vector<zelvik_channel*>& channels, const WorkloadPlan& plan);

// The pairs of several workers together, and their failures one per line.
PairMap mergedPairs(const std::vector<WorkloadResult>& results);
std::string failuresOf(const std::vector<WorkloadResult>& results);

// The key `index` of `worker`: "w07-k003".
std::string workloadKey(int worker, int index);
// Whether `key` has the shape of a workload key, and which worker owns it.
bool isWorkloadKey(const std::string& key, int* worker = nullptr);
// Whether `value` is made of the bytes workload values are made of.
bool isWorkloadValue(const std::string& value);
// Whether `value` is one a worker wrote under `key`, whole: every value ends
// in a seal over the key and the bytes before it, which a value torn by a
// change cut short, or moved under another key, does not carry.
bool isWholeWorkloadValue(const std::string& key, const std::string& value);

// Every pair of the channel, listed by position.
PairMap listChannel(zelvik_channel* channel);

// What the workers of a child process tell their parent, through a file.
struct WorkerReport {
  PairMap pairs;
  long long operations = 0;
};
void writeReport(const std::string& path, const WorkerReport& report);
WorkerReport readReport(const std::string& path);

// The plan as command-line arguments of a child, and back.
std::vector<std::string> planArguments(const WorkloadPlan& plan);
WorkloadPlan planFromArguments(const std::vector<std::string>& args, size_t first);

// A seed for a test run: ZELVIK_STRESS_SEED when set (to replay a failure),
// else one taken from the clock. Printed, so that a failure can be replayed.
uint64_t stressSeed();

// How much of something a test does, as the environment variable `variable`
// asks for the long form of a run, else `bounded`.
int askedOrBounded(const char* variable, int bounded);

}  // namespace zelvik::test
