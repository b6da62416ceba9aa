#include "frame/attach.h"

namespace zelvik {
namespace {
platform::OsHandle theRegistryLock = nullptr;
}

platform::OsHandle registryLock() { return theRegistryLock; }

void attachProcess() {
  if (theRegistryLock == nullptr) theRegistryLock = platform::openMutex("zelvik_channels_mutex");
  platform::installFaultHandler();
}

}  // namespace zelvik
