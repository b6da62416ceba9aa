#include "operations/pair_count.h"

#include "fault/fault_guard.h"
#include "util/unguarded_reads.h"

namespace zelvik {

namespace {

// The count that `used`, read under the data lock, gives.
int32_t countOf(ChannelHandle& handle, const UsedArea& used) {
  if (used.plausible) return used.words.recordCount;
  handle.lastError.set(CACHE_CHANNEL_DAMAGED);
  return CACHE_CHANNEL_DAMAGED;
}

}  // namespace

int32_t countPairs(ChannelHandle* handle) {
  return fault::runGuarded("cacheCount", kCountAfterFault, [handle] {
    if (handle == nullptr) {
      processLastError.set(CACHE_BAD_ARGUMENT);
      return CACHE_BAD_ARGUMENT;
    }
    // Counting does not wait for a writer unless the words read without the
    // lock look wrong: a writer between its two stores, or damage. The count
    // may be out of date as soon as it is read, as the header says.
    const UsedArea unlocked =
        readShared(Reading::WithoutLock, [handle] { return readUsedArea(handle->areaWithoutLock()); });
    if (unlocked.plausible) return unlocked.words.recordCount;
    if (!fault::takeLock(handle->dataLock)) return failWithSystemError(*handle);
    const int32_t count = countOf(*handle, readUsedArea(handle->area));
    fault::releaseLock(handle->dataLock);
    return count;
  });
}

int32_t countForListing(ChannelHandle& handle, UsedArea& used) {
  return fault::runGuarded("cacheCount", kCountAfterFault, [&handle, &used] {
    used = readUsedArea(handle.areaWithoutLock());
    return countOf(handle, used);
  });
}

}  // namespace zelvik
