#include "frame/attach.h"

namespace zelvik {
namespace {
NamedLock theRegistryLock;

void openRegistryLock(platform::OsHandle (*open)(const char*, platform::OsError*)) {
  if (theRegistryLock.osHandle() == nullptr) theRegistryLock = NamedLock(open(kRegistryLockName, nullptr));
}
}  // namespace

NamedLock& registryLock() {
  // The first call that needs the lock opens it when attach did not get it,
  // waiting as any export may; the magic static makes that happen once.
  static const bool opened = (openRegistryLock(platform::openMutex), true);
  static_cast<void>(opened);
  return theRegistryLock;
}

void attachProcess() {
  openRegistryLock(platform::openMutexWithoutWaiting);
  platform::installFaultHandler();
}

}  // namespace zelvik
