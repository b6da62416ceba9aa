#include "inspect/wait_limit.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "inspect/held_locks.h"
#include "output/messages.h"

namespace zelvik_tool {
namespace {

using Clock = std::chrono::steady_clock;

// A thread's outermost step that has not ended.
struct Step {
  uint64_t number;  // in the order the steps began
  Clock::time_point since;
  std::string channel;  // its thread's channel
};

// The watch over every thread's steps. It lives until the process ends,
// since a thread of the command may still end a step while the process
// exits; its own thread ends before, when the command is done (stop).
class Watch {
 public:
  using Steps = std::list<Step>;

  void start(int32_t seconds, const std::string& libraryFile, int failureStatus) {
    seconds_ = seconds;
    libraryFile_ = libraryFile;
    failureStatus_ = failureStatus;
    thread_ = std::thread([this] { run(); });
  }

  // Ends the watch's thread and waits for it. A Windows program that exits
  // while a thread of its own still waits can die in the exit under Wine,
  // before its output is written out; a thread that ended cannot.
  void stop() {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      stopping_ = true;
      changed_.notify_one();
    }
    thread_.join();
  }

  bool started() const { return seconds_ > 0; }

  // Steps begin in time order, so the first in the list is the oldest.
  Steps::iterator begin(std::string channel) {
    const std::lock_guard<std::mutex> hold(mutex_);
    steps_.push_back({++begun_, Clock::now(), std::move(channel)});
    changed_.notify_one();
    return std::prev(steps_.end());
  }

  void end(Steps::iterator step) {
    const std::lock_guard<std::mutex> hold(mutex_);
    steps_.erase(step);
  }

 private:
  // Waits for the oldest step to end; one that does not end within the
  // limit ends the process. When it ends in time, the next oldest is watched.
  void run() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      changed_.wait(hold, [this] { return stopping_ || !steps_.empty(); });
      if (stopping_) return;
      const Step oldest = steps_.front();
      const auto deadline = oldest.since + std::chrono::seconds(seconds_);
      if (changed_.wait_until(hold, deadline, [&] {
            return stopping_ || steps_.empty() || steps_.front().number != oldest.number;
          }))
        continue;
      const std::string& channel = oldest.channel;
      hold.unlock();
      giveUp(channel);
    }
  }

  [[noreturn]] void giveUp(const std::string& channel) const {
    const std::vector<HeldLock> held = heldLocks(libraryFile_, channel);
    std::string message = "waited " + std::to_string(seconds_) + " s for another process and gave up";
    if (held.empty()) {
      message += "; no lock of the registry" + (channel.empty() ? std::string() : " or of channel " + inQuotes(channel)) +
                 " is held by another process now";
    }
    for (const HeldLock& lock : held) message += ":\n  " + describeHeldLock(lock);
    // What was printed before the wait stays printed.
    std::fflush(stdout);
    fail(message);
    std::string stopped;
    for (const HeldLock& lock : held) {
      const std::string process = " " + std::to_string(lock.holding.process);
      if (lock.holding.stopped && (stopped + " ").find(process + " ") == std::string::npos) stopped += process;
    }
    if (!stopped.empty()) note("a stopped process goes on after `kill -CONT" + stopped + "`");
    note("--timeout SECONDS waits longer, --timeout 0 without a limit");
    std::fflush(stderr);
    std::_Exit(failureStatus_);
  }

  int32_t seconds_ = 0;
  std::string libraryFile_;
  int failureStatus_ = 1;
  std::thread thread_;
  std::mutex mutex_;
  // Notified when a step begins or the watch stops; that a step ended is
  // seen at its deadline.
  std::condition_variable changed_;
  bool stopping_ = false;
  Steps steps_;
  uint64_t begun_ = 0;
};

Watch& theWatch() {
  static Watch& watch = *new Watch;
  return watch;
}

// The calling thread's channel and outermost step.
thread_local std::string threadChannel;
thread_local int threadDepth = 0;
thread_local Watch::Steps::iterator threadStep;

// The exports that the watched ones call.
zelvik::Exports theLibrary;

template <typename Function>
struct Watched;

template <typename Result, typename... Arguments>
struct Watched<Result(ZELVIK_CALL*)(Arguments...)> {
  template <auto member>
  static Result ZELVIK_CALL call(Arguments... arguments) {
    const WatchedStep step;
    return (theLibrary.*member)(arguments...);
  }
};

}  // namespace

WaitLimit::WaitLimit(int32_t seconds, const std::string& libraryFile, int failureStatus) {
  if (seconds > 0) theWatch().start(seconds, libraryFile, failureStatus);
}

WaitLimit::~WaitLimit() { theWatch().stop(); }

void workOn(std::string_view channel) { threadChannel = channel; }

WatchedStep::WatchedStep() : running_(theWatch().started()) {
  if (running_ && threadDepth++ == 0) threadStep = theWatch().begin(threadChannel);
}

void WatchedStep::end() {
  if (!running_) return;
  running_ = false;
  if (--threadDepth == 0) theWatch().end(threadStep);
}

zelvik::Exports watchedExports(const zelvik::Exports& exports) {
  theLibrary = exports;
  zelvik::Exports watched;
#define ZELVIK_TOOL_WATCH(name) watched.name = &Watched<decltype(&::name)>::template call<&zelvik::Exports::name>;
  ZELVIK_CPP_EXPORTS(ZELVIK_TOOL_WATCH)
#undef ZELVIK_TOOL_WATCH
  return watched;
}

}  // namespace zelvik_tool
