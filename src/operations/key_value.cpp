#include "operations/key_value.h"

#include <new>

#include "frame/intervention.h"
#include "frame/named_lock.h"
#include "store/number_text.h"
#include "channels/change_journal.h"
#include "channels/handle_pool.h"
#include "store/record_header.h"

namespace zelvik {
namespace {

// The value bytes of the record at `record`, read in place under the data
// lock; findRecord has checked that they lie within the used area.
std::string_view valueAt(const uint8_t* record) {
  const RecordLengths lengths = loadLengths(record);
  return {reinterpret_cast<const char*>(record + lengths.valueOffset()), lengths.value};
}

// Runs `read` on the record of `key` in place under the data lock and sets
// the last error; returns `missing` when there is no such key.
template <typename Result, typename Read>
Result readRecord(ChannelHandle& handle, std::string_view key, Result missing, Read read) {
  LockHold hold(handle.dataLock);
  if (!hold.held()) {
    failWithSystemError(handle);
    return missing;
  }
  uint8_t* record = nullptr;
  if (findRecord(handle.area, key, KeyMatch::Exact, {.address = &record}) != FindResult::Found) {
    handle.lastError.set(CACHE_NOT_FOUND);
    return missing;
  }
  handle.lastError.set(CACHE_OK);
  return read(record);
}

}  // namespace

int32_t storePairLocked(ChannelHandle& handle, std::string_view key, std::string_view value) {
  const uint64_t storedEnd = uint64_t{usedAreaEnd(handle.area)} + key.size() + value.size() + layout::kRecordOverhead;
  if (!journalCanTake(handle, storedEnd)) return failWithSystemError(handle);
  int32_t status = CACHE_OK;
  switch (storeRecord(handle.area, handle.journal, key, value, handle.cursors())) {
    case StoreResult::Stored: return CACHE_OK;
    case StoreResult::DoesNotFit: status = CACHE_CHANNEL_FULL; break;
    case StoreResult::Damaged: status = CACHE_CHANNEL_DAMAGED; break;
  }
  handle.lastError.set(status);
  return status;
}

TextResult valueOf(ChannelHandle& handle, std::string_view key) {
  LockHold hold(handle.dataLock);
  if (!hold.held()) return {emptyText, failWithSystemError(handle)};
  char* copy = nullptr;
  TextResult result{emptyText, CACHE_OK};
  switch (findRecord(handle.area, key, KeyMatch::Exact, {.valueCopy = &copy})) {
    case FindResult::NotFound: result.status = CACHE_NOT_FOUND; break;
    case FindResult::OutOfMemory: result.status = CACHE_OUT_OF_MEMORY; break;
    case FindResult::Found:
      poolAdd(handle, copy);
      result.text = copy;
      break;
  }
  handle.lastError.set(result.status);
  return result;
}

int32_t integerValueOf(ChannelHandle& handle, std::string_view key) {
  return readRecord(handle, key, int32_t{0}, [](const uint8_t* record) { return parseInteger(valueAt(record)); });
}

double decimalValueOf(ChannelHandle& handle, std::string_view key) {
  // A value of millions of digits with a decimal comma needs a rewritten
  // copy; when the heap cannot supply it, that is reported, and no exception
  // leaves the export.
  return readRecord(handle, key, 0.0, [&handle](const uint8_t* record) {
    try {
      return parseDecimal(valueAt(record));
    } catch (const std::bad_alloc&) {
      handle.lastError.set(CACHE_OUT_OF_MEMORY);
      return 0.0;
    }
  });
}

uint32_t millisecondsSinceStore(ChannelHandle& handle, std::string_view key) {
  // Modulo 2^32, so a wrap of the counter in between still counts right; the
  // tick is read while the data lock is held.
  return readRecord(handle, key, 0u,
                    [](const uint8_t* record) { return currentTick() - loadStamp(record, loadLengths(record)); });
}

// A removal rewrites nothing past the used end, however far it moves.
int32_t deletePair(ChannelHandle& handle, std::string_view key) {
  LockHold hold(handle.dataLock);
  if (!hold.held() || !journalCanTake(handle, usedAreaEnd(handle.area))) return failWithSystemError(handle);
  uint8_t* record = nullptr;
  int32_t position = 0;
  int32_t result = CACHE_NOT_FOUND;
  if (findRecord(handle.area, key, KeyMatch::Exact, {.address = &record, .position = &position}) ==
      FindResult::Found) {
    removeRecord(handle.area, handle.journal, record, position, handle.cursors());
    result = CACHE_OK;
  }
  handle.lastError.set(result);
  return result;
}

// Each removal is a change of its own: a death between two leaves every pair
// either removed or whole.
int32_t wipePrefix(ChannelHandle& handle, std::string_view prefix) {
  LockHold hold(handle.dataLock);
  if (!hold.held() || !journalCanTake(handle, usedAreaEnd(handle.area))) return failWithSystemError(handle);
  int32_t removed = 0;
  uint8_t* record = nullptr;
  int32_t position = 0;
  while (findRecord(handle.area, prefix, KeyMatch::Prefix, {.address = &record, .position = &position}) ==
         FindResult::Found) {
    removeRecord(handle.area, handle.journal, record, position, handle.cursors());
    ++removed;
  }
  handle.lastError.set(CACHE_OK);
  return removed;
}

bool pairExists(ChannelHandle& handle, std::string_view key) {
  LockHold hold(handle.dataLock);
  if (!hold.held()) {
    failWithSystemError(handle);
    return false;
  }
  return findRecord(handle.area, key, KeyMatch::Exact, {}) == FindResult::Found;
}

}  // namespace zelvik
