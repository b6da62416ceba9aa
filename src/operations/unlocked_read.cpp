#include "operations/unlocked_read.h"

#include <thread>

namespace zelvik {

// A writer's change takes a few hundred nanoseconds: a short spin lets it
// finish without giving up the processor; elsewhere the thread yields.
void pauseForWriter() {
#if defined(__x86_64__) || defined(__i386__)
  for (int spin = 0; spin < 64; ++spin) __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace zelvik
