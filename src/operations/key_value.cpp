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

// The value bytes of the record found at `record` with `lengths`, read in
// place under the data lock; findRecord has checked that they lie within the
// used area.
std::string_view valueAt(const uint8_t* record, RecordLengths lengths) {
  return {reinterpret_cast<const char*>(record + lengths.valueOffset()), lengths.value};
}

// Why a search found no record: the key is surely absent only when the
// search walked the whole area, else damage hid what lies behind it.
int32_t missingStatus(bool walkedWholeArea) { return walkedWholeArea ? CACHE_NOT_FOUND : CACHE_CHANNEL_DAMAGED; }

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
  RecordLengths lengths;
  bool walkedWholeArea = false;
  const FindOutputs outputs{.address = &record, .walkedWholeArea = &walkedWholeArea, .lengths = &lengths};
  if (findRecord(handle.area, key, KeyMatch::Exact, outputs) != FindResult::Found) {
    handle.lastError.set(missingStatus(walkedWholeArea));
    return missing;
  }
  handle.lastError.set(CACHE_OK);
  return read(record, lengths);
}

}  // namespace

int32_t storePairLocked(ChannelHandle& handle, std::string_view key, std::string_view value) {
  // One reading of the header words sets the journal aside and plans the
  // change: the journal is then ready for the very end the change works
  // from.
  const UsedArea used = readUsedArea(handle.area);
  const uint64_t storedEnd = uint64_t{used.end} + key.size() + value.size() + layout::kRecordOverhead;
  if (!journalCanTake(handle, storedEnd)) return failWithSystemError(handle);
  int32_t status = CACHE_OK;
  switch (storeRecord(handle.area, handle.journal, used, key, value, handle.cursors())) {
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
  bool walkedWholeArea = false;
  TextResult result{emptyText, CACHE_OK};
  switch (findRecord(handle.area, key, KeyMatch::Exact, {.valueCopy = &copy, .walkedWholeArea = &walkedWholeArea})) {
    case FindResult::NotFound: result.status = missingStatus(walkedWholeArea); break;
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
  return readRecord(handle, key, int32_t{0},
                    [](const uint8_t* record, RecordLengths lengths) { return parseInteger(valueAt(record, lengths)); });
}

double decimalValueOf(ChannelHandle& handle, std::string_view key) {
  // A value of millions of digits with a decimal comma needs a rewritten
  // copy; when the heap cannot supply it, that is reported, and no exception
  // leaves the export.
  return readRecord(handle, key, 0.0, [&handle](const uint8_t* record, RecordLengths lengths) {
    try {
      return parseDecimal(valueAt(record, lengths));
    } catch (const std::bad_alloc&) {
      handle.lastError.set(CACHE_OUT_OF_MEMORY);
      return 0.0;
    }
  });
}

uint32_t millisecondsSinceStore(ChannelHandle& handle, std::string_view key) {
  // Modulo 2^32, so a wrap of the counter in between still counts right; the
  // tick is read while the data lock is held.
  return readRecord(handle, key, 0u, [](const uint8_t* record, RecordLengths lengths) {
    return currentTick() - loadStamp(record, lengths);
  });
}

// The record of `key` (Exact) or the first whose key begins with it
// (Prefix), found on one reading of the header words and removed on the same,
// which also sets the journal aside (a removal rewrites nothing past the used
// end, however far it moves): CACHE_OK, CACHE_NOT_FOUND, CACHE_CHANNEL_DAMAGED
// when the search could not walk the whole area or the header words cannot
// be true, or CACHE_SYSTEM_ERROR when the journal's memory cannot be had.
int32_t removeFirst(ChannelHandle& handle, std::string_view key, KeyMatch match) REQUIRES(handle.dataLock) {
  const UsedArea used = readUsedArea(handle.area);
  if (!journalCanTake(handle, used.end)) return CACHE_SYSTEM_ERROR;
  FoundRecord found;
  bool walkedWholeArea = false;
  const FindOutputs outputs{.address = &found.address,
                            .position = &found.position,
                            .walkedWholeArea = &walkedWholeArea,
                            .lengths = &found.lengths};
  if (findRecord(handle.area, used, key, match, outputs) != FindResult::Found) return missingStatus(walkedWholeArea);
  return removeRecord(handle.area, handle.journal, used, found, handle.cursors()) ? CACHE_OK : CACHE_CHANNEL_DAMAGED;
}

int32_t deletePair(ChannelHandle& handle, std::string_view key) {
  LockHold hold(handle.dataLock);
  if (!hold.held()) return failWithSystemError(handle);
  const int32_t result = removeFirst(handle, key, KeyMatch::Exact);
  handle.lastError.set(result);
  return result;
}

// Each removal is a change of its own: a death between two leaves every pair
// either removed or whole. A damaged area is reported before anything is
// removed, since the pairs behind the damage cannot be reached; once the area
// is whole, the removals keep it so.
int32_t wipePrefix(ChannelHandle& handle, std::string_view prefix) {
  LockHold hold(handle.dataLock);
  if (!hold.held()) return failWithSystemError(handle);
  const UsedArea used = readUsedArea(handle.area);
  if (!recordsCoverUsedArea(handle.area, used)) {
    handle.lastError.set(CACHE_CHANNEL_DAMAGED);
    return CACHE_CHANNEL_DAMAGED;
  }
  int32_t removed = 0;
  int32_t status = CACHE_OK;
  while ((status = removeFirst(handle, prefix, KeyMatch::Prefix)) == CACHE_OK) ++removed;
  if (status != CACHE_NOT_FOUND) {
    // The journal refused, or bytes changed by someone else while the lock
    // was held: the removals made are made, and the failure is reported.
    handle.lastError.set(status);
    return status;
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
  bool walkedWholeArea = false;
  if (findRecord(handle.area, key, KeyMatch::Exact, {.walkedWholeArea = &walkedWholeArea}) == FindResult::Found) {
    return true;
  }
  if (!walkedWholeArea) handle.lastError.set(CACHE_CHANNEL_DAMAGED);
  return false;
}

}  // namespace zelvik
