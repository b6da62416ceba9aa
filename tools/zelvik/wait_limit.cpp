#include "wait_limit.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "held_locks.h"
#include "messages.h"

namespace zelvik_tool {
namespace {

using Clock = std::chrono::steady_clock;

// The watch over the steps. It lives until the process ends, since its
// thread may be waiting on it while the process exits.
class Watch {
 public:
  void start(int32_t seconds, const std::string& libraryFile, int failureStatus) {
    seconds_ = seconds;
    libraryFile_ = libraryFile;
    failureStatus_ = failureStatus;
    std::thread([this] { run(); }).detach();
  }

  bool started() const { return seconds_ > 0; }

  void enter() {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (depth_++ > 0) return;
    ++round_;
    since_ = Clock::now();
    stepBegan_.notify_one();
  }

  void leave() {
    const std::lock_guard<std::mutex> hold(mutex_);
    --depth_;
  }

  void workOn(std::string_view channel) {
    const std::lock_guard<std::mutex> hold(mutex_);
    channel_ = channel;
  }

 private:
  // Waits for a step; a step that does not end within the limit ends the
  // process. A step that ends in time, or gives way to the next one, starts
  // the wait afresh.
  void run() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      stepBegan_.wait(hold, [this] { return depth_ > 0; });
      const uint64_t round = round_;
      const auto deadline = since_ + std::chrono::seconds(seconds_);
      if (stepBegan_.wait_until(hold, deadline, [&] { return depth_ == 0 || round_ != round; })) continue;
      const std::string channel = channel_;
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
    for (const HeldLock& lock : held) {
      if (lock.holding.stopped) {
        note("a stopped process goes on after `kill -CONT " + std::to_string(lock.holding.process) + "`");
        break;
      }
    }
    note("--timeout SECONDS waits longer, --timeout 0 without a limit");
    std::fflush(stderr);
    std::_Exit(failureStatus_);
  }

  int32_t seconds_ = 0;
  std::string libraryFile_;
  int failureStatus_ = 1;
  std::mutex mutex_;
  // Notified when a step begins; that a step ended is seen at its deadline.
  std::condition_variable stepBegan_;
  int depth_ = 0;
  uint64_t round_ = 0;
  Clock::time_point since_;
  std::string channel_;
};

Watch& theWatch() {
  static Watch& watch = *new Watch;
  return watch;
}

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

void limitWaits(int32_t seconds, const std::string& libraryFile, int failureStatus) {
  if (seconds > 0) theWatch().start(seconds, libraryFile, failureStatus);
}

void workOn(std::string_view channel) {
  if (theWatch().started()) theWatch().workOn(channel);
}

WatchedStep::WatchedStep() {
  if (theWatch().started()) theWatch().enter();
}

WatchedStep::~WatchedStep() {
  if (theWatch().started()) theWatch().leave();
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
