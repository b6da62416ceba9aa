/*
 * Forks a group of workers, starts them together and combines what they report. Three pipes carry
 * the control: a worker writes a byte to ready once it is connected, waits on go until the parent
 * closes that pipe, then runs its steps and sends a WorkerReport through results. The parent adds
 * up the operations, keeps the longest span and reaps the workers.
 */
#include "compare/process_group.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace zelvik::bench {
namespace {

struct WorkerReport {
  uint64_t operations;
  uint64_t nanoseconds;
};

// Operations between two looks at the clock.
constexpr uint64_t kStepsPerClockRead = 16;

void fail(const char* what) {
  std::perror(what);
  std::abort();
}

// Runs in the forked worker and never returns.
[[noreturn]] void workerMain(int index, double seconds, const MakeWorker& make, int ready, int go, int results) {
  std::unique_ptr<GroupWorker> worker = make(index);
  const char byte = 1;
  if (write(ready, &byte, 1) != 1) _exit(2);
  char ignored;
  if (read(go, &ignored, 1) != 0) _exit(3);  // the parent closing its end is the start signal

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  uint64_t turn = 0;
  for (;;) {
    // The deadline is checked after each 16 steps, so a worker may run slightly past it; the
    // measured span includes that excess.
    for (uint64_t i = 0; i < kStepsPerClockRead; ++i) worker->step(turn++);
    if (Clock::now() >= deadline) break;
  }
  // Operations still in flight are completed before the clock is read, so the span covers all that
  // turn counts.
  worker->finish();
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
  // _exit runs no destructors, so the worker is destroyed by hand here.
  worker.reset();
  const WorkerReport report = {turn, static_cast<uint64_t>(elapsed.count())};
  _exit(write(results, &report, sizeof report) == sizeof report ? 0 : 4);
}

}  // namespace

GroupResult runProcessGroup(int processes, double seconds, const MakeWorker& make) {
  int ready[2], go[2], results[2];
  if (pipe(ready) != 0 || pipe(go) != 0 || pipe(results) != 0) fail("pipe");
  std::fflush(nullptr);
  std::vector<pid_t> workers;
  for (int index = 0; index < processes; ++index) {
    const pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
      close(ready[0]);
      // A worker that kept its own copy of this write end would never see end of file on go, and
      // so never start.
      close(go[1]);
      close(results[0]);
      workerMain(index, seconds, make, ready[1], go[0], results[1]);
    }
    workers.push_back(pid);
  }
  // With the parent's write ends closed, a read returns 0 once the workers are gone, instead of
  // blocking forever.
  close(ready[1]);
  close(go[0]);
  close(results[1]);
  for (int index = 0; index < processes; ++index) {
    char byte;
    if (read(ready[0], &byte, 1) != 1) fail("a worker did not get ready");
  }
  close(go[1]);

  GroupResult total;
  for (int index = 0; index < processes; ++index) {
    WorkerReport report;
    if (read(results[0], &report, sizeof report) != sizeof report) fail("a worker did not report");
    total.operations += report.operations;
    total.seconds = std::max(total.seconds, static_cast<double>(report.nanoseconds) * 1e-9);
  }
  for (const pid_t pid : workers) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "a worker ended with status %d\n", status);
      std::abort();
    }
  }
  close(ready[0]);
  close(results[0]);
  return total;
}

}  // namespace zelvik::bench
