// Child processes of workload workers, of shared-key writers and readers
// (reliability/shared_keys.h), or of counters (reliability/shared_counters.h). Each opens the channel once per thread, runs
// one worker on each thread, writes their report to a file for the parent,
// prints what disagreed and exits 0 when nothing did.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "reliability/shared_counters.h"
#include "reliability/shared_keys.h"
#include "reliability/workload.h"
#include "support/child_process.h"

namespace zelvik::test {

class WorkerProcesses {
 public:
  // Starts a process whose threads run workers plan.worker, plan.worker + 1,
  // ... with seeds plan.seed, plan.seed + 1, ...
  void start(const std::string& channelName, int threads, const WorkloadPlan& plan);
  // Starts a process of `threads` shared-key threads; when the plan does not
  // have them own their handles, they share one.
  void start(const std::string& channelName, int threads, const SharedKeysPlan& plan);
  // Starts a process of `threads` counting threads, a handle each.
  void start(const std::string& channelName, int threads, const CounterPlan& plan);

  // Waits for every process started; returns their exit codes in order and
  // adds their reports to `merged`.
  std::vector<int> waitAll(WorkerReport& merged);

  // Starts a process like `start`, waits `milliseconds` and kills it. When
  // the plan announces, the wait begins once the process says it works;
  // false when it never did.
  static bool startAndKill(const std::string& channelName, const WorkloadPlan& plan, int milliseconds);
  static bool startAndKill(const std::string& channelName, int threads, const SharedKeysPlan& plan, int milliseconds);
  static bool startAndKill(const std::string& channelName, int threads, const CounterPlan& plan, int milliseconds);

 private:
  void startChild(const char* child, const std::string& channelName, int threads, std::vector<std::string> plan);
  static bool startAndKillChild(const char* child, const std::string& channelName, int threads,
                                std::vector<std::string> plan, const std::string& announceTo,
                                const std::string& token, int milliseconds);

  std::vector<std::unique_ptr<ChildProcess>> processes_;
  std::vector<std::string> reports_;
};

}  // namespace zelvik::test
