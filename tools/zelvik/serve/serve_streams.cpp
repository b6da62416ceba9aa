/*
 * Gives each stream a shared flag, kept in a mutex-guarded queue.
 */
#include "serve/serve_streams.h"

#include <algorithm>

namespace zelvik_tool {

EventStreams::Ending EventStreams::open() {
  auto stream = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard<std::mutex> lock(mutex_);
  open_.push_back(stream);
  if (open_.size() > kMostStreams) {
    *open_.front() = true;
    // The dropped stream holds its own reference, so its flag outlives this one.
    open_.pop_front();
  }
  return stream;
}

void EventStreams::close(const Ending& stream) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Finds nothing when open() already dropped the stream.
  open_.erase(std::remove(open_.begin(), open_.end(), stream), open_.end());
}

}  // namespace zelvik_tool
