#include "channels/handle_pool.h"

namespace zelvik {

void poolAdd(ChannelHandle& handle, void* text) {
  makePooled(handle, [text] { return text; });
}

void cleanupPool(ChannelHandle& handle) {
  platform::lockMutex(handle.readLock);
  freePooledStrings(handle.stringPool);
  platform::unlockMutex(handle.readLock);
}

}  // namespace zelvik
