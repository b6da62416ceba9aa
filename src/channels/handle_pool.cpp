#include "channels/handle_pool.h"

namespace zelvik {

void poolAdd(ChannelHandle& handle, void* text) {
  makePooled(handle, [text] { return text; });
}

// Never runs inside a guard, so it holds the lock for its scope.
int32_t cleanupPool(ChannelHandle& handle) {
  LockHold hold(handle.readLock);
  if (!hold.held()) return failWithSystemError(handle);
  freePooledStrings(handle.stringPool);
  return CACHE_OK;
}

}  // namespace zelvik
