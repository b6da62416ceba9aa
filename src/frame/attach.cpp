#include "frame/attach.h"

namespace zelvik {
namespace {
NamedLock theRegistryLock;
}

NamedLock& registryLock() { return theRegistryLock; }

void attachProcess() {
  if (theRegistryLock.osHandle() == nullptr) theRegistryLock = NamedLock(platform::openMutex("zelvik_channels_mutex"));
  platform::installFaultHandler();
}

}  // namespace zelvik
