#include "host/interrupt.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

namespace zelvik_tool {
namespace {

volatile std::sig_atomic_t interruptSeen = 0;

extern "C" void onInterrupt(int) { interruptSeen = 1; }

// How often a pause looks at the flag: short enough that Ctrl-C feels
// immediate, long enough to cost nothing.
constexpr int32_t kPauseSliceMs = 20;

}  // namespace

void catchInterrupts() {
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
#ifdef SIGHUP
  std::signal(SIGHUP, onInterrupt);  // the terminal closed
#endif
#ifdef SIGBREAK
  std::signal(SIGBREAK, onInterrupt);
#endif
}

bool interrupted() { return interruptSeen != 0; }

void pauseUnlessInterrupted(int32_t milliseconds) {
  for (int32_t left = milliseconds; left > 0 && !interrupted(); left -= kPauseSliceMs)
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, kPauseSliceMs)));
}

}  // namespace zelvik_tool
