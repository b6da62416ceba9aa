// The status codes every export reports, and the process's last error.
#pragma once

#include <atomic>
#include <cstdint>

#include "zelvik.h"

namespace zelvik {

// A last error: one int32 shared by the threads that use it without a lock,
// the last writer winning. Relaxed atomics make that sharing defined
// behaviour at no cost on the targets.
class LastError {
 public:
  void set(int32_t code) { value_.store(code, std::memory_order_relaxed); }
  int32_t get() const { return value_.load(std::memory_order_relaxed); }
  // Reads the value and sets it back to CACHE_OK.
  int32_t take() { return value_.exchange(CACHE_OK, std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> value_{CACHE_OK};
};

static_assert(sizeof(LastError) == sizeof(int32_t));

// The process's last error: the status left by the last call that reported to
// the process rather than to a handle.
extern LastError processLastError;

}  // namespace zelvik
