// Several processes running one workload on one store at the same time.
// The benchmark process forks the workers; each connects to the store, then
// all start together, run for the same span and report how many operations
// they completed in how long.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace zelvik::bench {

class GroupWorker {
 public:
  virtual ~GroupWorker() = default;
  virtual void step(uint64_t turn) = 0;  // one operation of the workload
  virtual void finish() = 0;             // completes operations still in flight
};

// Called in each worker process, with the worker's index, to connect.
using MakeWorker = std::function<std::unique_ptr<GroupWorker>(int index)>;

struct GroupResult {
  uint64_t operations = 0;  // all workers together
  double seconds = 0;       // the longest worker's span
};

GroupResult runProcessGroup(int processes, double seconds, const MakeWorker& make);

}  // namespace zelvik::bench
