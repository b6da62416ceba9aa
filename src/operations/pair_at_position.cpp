#include "operations/pair_at_position.h"

#include <cstdlib>

#include "channels/handle_pool.h"
#include "fault/fault_guard.h"
#include "operations/pair_count.h"
#include "store/enumeration.h"

namespace zelvik {
namespace {

// What tells the two positional reads apart.
struct Part {
  const char* exportName;  // the A export whose guard the read runs under
  RecordVisitor copy;
  int32_t outOfRange;  // the status of a position that no pair has
  bool keys;           // walks from the key cursor, else from the value cursor
};

constexpr Part kKeys{"cacheKeyA", copyKeyAt, CACHE_NOT_FOUND, true};
constexpr Part kValues{"cacheValueA", copyValueAt, CACHE_BAD_ARGUMENT, false};

// The guarded work holds nothing with a destructor, and the data lock goes
// through the guard's bookkeeping, so that a fault releases it.
TextResult copyAtPosition(ChannelHandle& handle, int32_t position, const Part& part) {
  return fault::runGuarded(part.exportName, kPositionAfterFault, [&] {
    if (!fault::takeLock(handle.dataLock)) return TextResult{emptyText, failWithSystemError(handle)};
    TextResult result{emptyText, CACHE_OK};
    EnumCursor& cursor = part.keys ? handle.keyCursor : handle.valueCursor;
    UsedArea used;
    const int32_t count = countUnderLock(handle, used);
    if (count == CACHE_CHANNEL_DAMAGED) {
      result.status = count;
    } else if (position < 0 || position >= count) {
      result.status = part.outOfRange;
    } else {
      if (position < cursor.index) cursor = {nullptr, 0};  // behind the cursor: walk from the start
      EnumRequest request{position};
      walkRecords(handle.area, used, cursor, part.copy, request);
      // The last position ends where the used area does, else the count and
      // the records disagree and a listing that stopped here would seem
      // whole.
      const bool lastEndsShort = position == count - 1 && cursor.record != handle.area.base + used.end;
      if (request.copy != nullptr && lastEndsShort) {
        std::free(request.copy);
        result.status = CACHE_CHANNEL_DAMAGED;
      } else if (request.copy != nullptr) {
        poolAdd(handle, request.copy);
        result.text = request.copy;
      } else {
        // Under the lock the records run short of the count only where they
        // are damaged.
        result.status = request.outOfMemory ? CACHE_OUT_OF_MEMORY : CACHE_CHANNEL_DAMAGED;
      }
    }
    handle.lastError.set(result.status);
    fault::releaseLock(handle.dataLock);
    return result;
  });
}

}  // namespace

TextResult keyAtPosition(ChannelHandle& handle, int32_t position) { return copyAtPosition(handle, position, kKeys); }

TextResult valueAtPosition(ChannelHandle& handle, int32_t position) {
  return copyAtPosition(handle, position, kValues);
}

}  // namespace zelvik
