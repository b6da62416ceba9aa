#include "operations/unlocked_read.h"

#include <thread>

namespace zelvik {

// A writer's change takes a few hundred nanoseconds: a spin that watches
// the word lets the next try begin as soon as it is done, without giving up
// the processor, and ends after a few microseconds at most (a writer that
// stopped or died inside its change); elsewhere the thread yields.
void pauseForWriter(const std::atomic<uint32_t>& word) {
#if defined(__x86_64__) || defined(__i386__)
  for (int spin = 0; spin < 256 && (word.load(std::memory_order_relaxed) & 1) != 0; ++spin) __builtin_ia32_pause();
#else
  (void)word;
  std::this_thread::yield();
#endif
}

}  // namespace zelvik
