// Entry points of positional enumeration: the key or the value at a
// position, walked from the handle's cursor under the fault guard.
#include "exports/arguments.h"
#include "fault/fault_guard.h"
#include "store/enumeration.h"
#include "operations/pair_count.h"
#include "channels/handle_pool.h"

using namespace zelvik;

namespace {

// The pooled copy that `visitor` makes of the record at `position`, or the
// empty text with `outOfRange` (or a failed walk) in the handle's last error.
// Runs inside the caller's guard: nothing here has a destructor, and the
// data lock goes through the guard's bookkeeping.
const char* copyAtPosition(ChannelHandle& handle, int32_t position, EnumCursor& cursor, RecordVisitor visitor,
                           int32_t outOfRange) {
  const char* result = emptyText;
  fault::takeLock(handle.dataLock);
  const int32_t count = countPairs(&handle);
  if (position < 0 || position >= count) {
    handle.lastError.set(outOfRange);
  } else {
    if (position < cursor.index) cursor = {nullptr, 0};  // behind the cursor: walk from the start
    EnumRequest request{position};
    walkRecords(handle.area, cursor, visitor, request);
    if (request.copy != nullptr) {
      poolAdd(handle, request.copy);
      handle.lastError.set(CACHE_OK);
      result = request.copy;
    } else {
      handle.lastError.set(request.outOfMemory ? CACHE_OUT_OF_MEMORY : CACHE_ENUM_FAILED);
    }
  }
  fault::releaseLock(handle.dataLock);
  return result;
}

}  // namespace

extern "C" {

ZELVIK_EXPORT const char* ZELVIK_CALL cacheKeyA(zelvik_channel* channel, int32_t position) {
  return fault::runGuarded("cacheKeyA", static_cast<const char*>(emptyText), [&] {
    ChannelHandle* handle = handleOrReport(channel);
    if (handle == nullptr) return static_cast<const char*>(emptyText);
    return copyAtPosition(*handle, position, handle->keyCursor, copyKeyAt, CACHE_NOT_FOUND);
  });
}

ZELVIK_EXPORT const char* ZELVIK_CALL cacheValueA(zelvik_channel* channel, int32_t position) {
  return fault::runGuarded("cacheValueA", static_cast<const char*>(emptyText), [&] {
    ChannelHandle* handle = handleOrReport(channel);
    if (handle == nullptr) return static_cast<const char*>(emptyText);
    return copyAtPosition(*handle, position, handle->valueCursor, copyValueAt, CACHE_BAD_ARGUMENT);
  });
}

}  // extern "C"
