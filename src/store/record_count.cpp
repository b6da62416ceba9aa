/*
 * Answers a handle's pair count from the area header's recordCount word, without walking the
 * records.
 */
#include "store/record_count.h"

#include "fault/fault_guard.h"
#include "util/little_endian.h"

namespace zelvik {

int32_t countPairs(ChannelHandle* handle) {
  return fault::runGuarded("cacheCount", kCountAfterFault, [handle] {
    if (handle == nullptr) {
      processLastError.set(CACHE_BAD_ARGUMENT);
      return CACHE_BAD_ARGUMENT;
    }
    fault::takeLock(handle->dataLock);
    // Copied before the lock is released, because stores and removals change this word under it.
    const int32_t count = loadI32(handle->area.base + layout::kRecordCount);
    fault::releaseLock(handle->dataLock);
    return count;
  });
}

}  // namespace zelvik
