#include "channels/handle_pool.h"

namespace zelvik {

void giveBackToPool(ChannelHandle& handle, const void* text) {
  if (!fault::takeLock(handle.readLock)) return;
  giveBackLastCarving(handle.stringPool, const_cast<void*>(text));
  fault::releaseLock(handle.readLock);
}

// Never runs inside a guard, so it holds the lock for its scope.
int32_t cleanupPool(ChannelHandle& handle, bool keepBlock) {
  LockHold hold(handle.readLock);
  if (!hold.held()) return failWithSystemError(handle);
  releasePool(handle.stringPool, keepBlock);
  return CACHE_OK;
}

}  // namespace zelvik
