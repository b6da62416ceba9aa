#include "channels/handle_pool.h"

namespace zelvik {

void poolAdd(ChannelHandle& handle, void* text) {
  makePooled(handle, [text] { return text; });
}

// Never runs inside a guard, so it holds the lock for its scope.
void cleanupPool(ChannelHandle& handle) {
  LockHold hold(handle.readLock);
  freePooledStrings(handle.stringPool);
}

}  // namespace zelvik
