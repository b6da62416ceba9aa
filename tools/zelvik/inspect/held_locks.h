// Which of the locks that a step of the tool may wait for another process
// holds now, found through the library's platform layer without waiting:
// the registry's and those of one channel.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "frame/platform.h"

namespace zelvik_tool {

struct HeldLock {
  std::string what;  // for a person: "the data lock of channel "jobs""
  zelvik::platform::LockHolding holding;
};

// The locks of the registry of the library file `libraryFile` and, unless
// `channel` is empty, those of that channel, which another process holds;
// those that this process holds itself are left out where the system says
// who holds them.
std::vector<HeldLock> heldLocks(const std::string& libraryFile, std::string_view channel);

// "the data lock of channel "jobs" is held by process 4242 (thread 4243),
// which is stopped"
std::string describeHeldLock(const HeldLock& lock);

}  // namespace zelvik_tool
