#include "channels/handle_pool.h"

#include "fault/fault_guard.h"

namespace zelvik {

// Runs inside guarded exports, so the read lock goes through the guard's
// bookkeeping: a fault while it is held releases it.
void poolAdd(ChannelHandle& handle, void* text) {
  fault::takeLock(handle.readLock);
  appendToPool(handle.stringPool, text);
  fault::releaseLock(handle.readLock);
}

void cleanupPool(ChannelHandle& handle) {
  platform::lockMutex(handle.readLock);
  freePooledStrings(handle.stringPool);
  platform::unlockMutex(handle.readLock);
}

}  // namespace zelvik
