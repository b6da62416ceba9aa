// The event streams of `zelvik serve`, each of which holds a thread while it
// lasts: at most kMostStreams at once, and a new one past that ends the
// oldest, so that the page the owner opens last always gets its stream (a
// page left open in a forgotten tab gives way to it). Only requests that
// show the token reach a stream at all.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

namespace zelvik_tool {

constexpr size_t kMostStreams = 16;

class EventStreams {
 public:
  using Ending = std::shared_ptr<std::atomic<bool>>;

  // A new stream, which must end once its flag is raised; raises the flag
  // of the oldest stream when there are more than kMostStreams.
  Ending open();

  // The stream ended of itself.
  void close(const Ending& stream);

 private:
  std::mutex mutex_;
  std::deque<Ending> open_;  // oldest first
};

}  // namespace zelvik_tool
