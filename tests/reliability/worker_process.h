// Child processes of workload workers. Each opens the channel once per
// thread, runs one worker on each thread, writes their report to a file for
// the parent, prints what disagreed and exits 0 when nothing did.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "reliability/workload.h"
#include "support/child_process.h"

namespace zelvik::test {

class WorkerProcesses {
 public:
  // Starts a process whose threads run workers plan.worker, plan.worker + 1,
  // ... with seeds plan.seed, plan.seed + 1, ...
  void start(const std::string& channelName, int threads, const WorkloadPlan& plan);

  // Waits for every process started; returns their exit codes in order and
  // adds their reports to `merged`.
  std::vector<int> waitAll(WorkerReport& merged);

  // Starts a process like `start`, waits `milliseconds` and kills it. When
  // the plan announces, the wait begins once the process says it works;
  // false when it never did.
  static bool startAndKill(const std::string& channelName, const WorkloadPlan& plan, int milliseconds);

 private:
  std::vector<std::unique_ptr<ChildProcess>> processes_;
  std::vector<std::string> reports_;
};

}  // namespace zelvik::test
