#include "operations/key_value.h"

#include <new>

#include "channels/change_journal.h"
#include "channels/change_cursors.h"
#include "channels/handle_pool.h"
#include "frame/intervention.h"
#include "frame/named_lock.h"
#include "operations/unlocked_read.h"
#include "store/changes/record_writer.h"
#include "store/index/index_lookup.h"
#include "store/index/key_index.h"
#include "text/number_text.h"
#include "store/format/record_header.h"
#include "util/unguarded_reads.h"

namespace zelvik {
namespace {

// Why a search found no record: the key is surely absent only when the
// search walked the whole area (or the index answered for it), else damage
// hid what lies behind it.
int32_t missingStatus(bool walkedWholeArea) { return walkedWholeArea ? CACHE_NOT_FOUND : CACHE_CHANNEL_DAMAGED; }

// The record of a key as one search found it.
struct Located {
  bool found = false;
  uint8_t* record = nullptr;
  RecordLengths lengths;
  bool walkedWholeArea = false;  // when not found
};

Located locate(RecordArea area, KeyIndex index, std::string_view key) {
  Located located;
  const FindOutputs outputs{
      .address = &located.record, .walkedWholeArea = &located.walkedWholeArea, .lengths = &located.lengths};
  located.found = lookupRecord(area, index, readUsedArea(area), key, outputs) == FindResult::Found;
  return located;
}

// What a read of one pair gives: its result and the status for the last
// error.
template <typename Result>
struct Answer {
  Result result;
  int32_t status;
};

// Nothing to give back: a read whose result owns nothing.
struct NothingToGiveBack {
  template <typename Result>
  void operator()(const Result&) const {}
};

// Runs `read(record, lengths, reading)`, which gives an Answer, on the record
// of `key` in place: without the data lock first (operations/unlocked_read.h),
// then, should that not settle it, under the lock; `missing` is the result
// when there is no such key. Sets the last error and returns the answer.
// Without the lock the lengths are confirmed before `read` uses them, `read`
// reads the record's bytes as `reading` says (util/unguarded_reads.h), and
// what it gives is kept only when no writer changed a byte meanwhile; else
// `giveBack` undoes what it set aside for the result.
template <typename Result, typename Read, typename GiveBack = NothingToGiveBack>
Answer<Result> readRecord(ChannelHandle& handle, std::string_view key, Result missing, Read read,
                          GiveBack giveBack = {}) {
  const auto answerFor = [&](const Located& located, Reading reading) {
    return located.found ? read(located.record, located.lengths, reading)
                         : Answer<Result>{missing, missingStatus(located.walkedWholeArea)};
  };
  Answer<Result> answer{missing, CACHE_OK};
  const bool unlocked = tryWithoutLock(handle, [&](const SequenceCheck& check) {
    const Located located = readShared(Reading::WithoutLock, [&] {
      return locate(handle.areaWithoutLock(), handle.indexWithoutLock(), key);
    });
    if (!check.unchanged()) return false;
    const Answer<Result> result = answerFor(located, Reading::WithoutLock);
    if (!check.unchanged()) {
      giveBack(result.result);
      return false;
    }
    answer = result;
    return true;
  });
  if (!unlocked) {
    LockHold hold(handle.dataLock);
    if (!hold.held()) return {missing, failWithSystemError(handle)};
    answer = answerFor(locate(handle.area, handle.index, key), Reading::UnderLock);
  }
  handle.lastError.set(answer.status);
  return answer;
}

// Whether the journal is set aside for a change that stores at most
// `storedBytes` of key and value on the reading `used` of the header words:
// the reading that plans the change, so the journal is ready for the very
// end the change works from.
bool journalReadyFor(ChannelHandle& handle, const UsedArea& used, uint64_t storedBytes) REQUIRES(handle.dataLock) {
  return journalCanTake(handle, uint64_t{used.end} + storedBytes + layout::kRecordOverhead);
}

// The status of a store, also in the handle's last error when it is a
// failure; `refused` for a store that declined.
int32_t statusOfStore(ChannelHandle& handle, StoreResult stored, int32_t refused) {
  int32_t status = CACHE_OK;
  switch (stored) {
    case StoreResult::Stored: return CACHE_OK;
    case StoreResult::DoesNotFit: status = CACHE_CHANNEL_FULL; break;
    case StoreResult::Damaged: status = CACHE_CHANNEL_DAMAGED; break;
    case StoreResult::Declined: status = refused; break;
  }
  handle.lastError.set(status);
  return status;
}

}  // namespace

int32_t storePairLocked(ChannelHandle& handle, std::string_view key, std::string_view value) {
  const UsedArea used = readUsedArea(handle.area);
  if (!journalReadyFor(handle, used, key.size() + value.size())) return failWithSystemError(handle);
  ChangeCursors cursors = beginChange(handle);
  const StoreResult stored = storeRecord(handle.area, handle.journal, companionsOf(handle), used, key, value, cursors.moved());
  endChange(handle, cursors);
  return statusOfStore(handle, stored, CACHE_OK);
}

int32_t updatePairLocked(ChannelHandle& handle, std::string_view key, RefusableUpdate& update, size_t longestValue) {
  const UsedArea used = readUsedArea(handle.area);
  if (!journalReadyFor(handle, used, key.size() + longestValue)) return failWithSystemError(handle);
  ChangeCursors cursors = beginChange(handle);
  const StoreResult stored = updateRecord(handle.area, handle.journal, companionsOf(handle), used, key, update, cursors.moved());
  endChange(handle, cursors);
  return statusOfStore(handle, stored, update.refusal);
}

TextResult valueOf(ChannelHandle& handle, std::string_view key) {
  // The copy is pooled, so a read without the lock that sees its bytes
  // change under it gives the copy back.
  const Answer<const char*> answer = readRecord(
      handle, key, static_cast<const char*>(emptyText),
      [&handle](const uint8_t* record, RecordLengths lengths, Reading reading) {
        const char* copy = copyToPool(handle, valueAt(record, lengths), reading);
        return copy == nullptr ? Answer<const char*>{emptyText, CACHE_OUT_OF_MEMORY} : Answer<const char*>{copy, CACHE_OK};
      },
      [&handle](const char* copy) { giveBackToPool(handle, copy); });
  return {answer.result, answer.status};
}

int32_t integerValueOf(ChannelHandle& handle, std::string_view key) {
  return readRecord(handle, key, int32_t{0}, [](const uint8_t* record, RecordLengths lengths, Reading reading) {
           return Answer<int32_t>{readShared(reading, [&] { return parseInteger(valueAt(record, lengths)); }), CACHE_OK};
         }).result;
}

double decimalValueOf(ChannelHandle& handle, std::string_view key) {
  // A value of millions of digits with a decimal comma needs a rewritten
  // copy; when the heap cannot supply it, that is reported, and no exception
  // leaves the export.
  return readRecord(handle, key, 0.0, [](const uint8_t* record, RecordLengths lengths, Reading reading) {
           try {
             return Answer<double>{readShared(reading, [&] { return parseDecimal(valueAt(record, lengths)); }),
                                   CACHE_OK};
           } catch (const std::bad_alloc&) {
             return Answer<double>{0.0, CACHE_OUT_OF_MEMORY};
           }
         }).result;
}

uint32_t millisecondsSinceStore(ChannelHandle& handle, std::string_view key) {
  // Modulo 2^32, so a wrap of the counter in between still counts right.
  return readRecord(handle, key, 0u, [](const uint8_t* record, RecordLengths lengths, Reading reading) {
           return Answer<uint32_t>{currentTick() - readShared(reading, [&] { return loadStamp(record, lengths); }),
                                   CACHE_OK};
         }).result;
}

// The record of `key`, found on one reading of the header words and removed
// on the same, which also sets the journal aside (a removal rewrites nothing
// past the used end): CACHE_OK, CACHE_NOT_FOUND, CACHE_CHANNEL_DAMAGED when
// the search could not walk the whole area or the header words cannot be
// true, or CACHE_SYSTEM_ERROR when the journal's memory cannot be had.
int32_t removeKey(ChannelHandle& handle, std::string_view key) REQUIRES(handle.dataLock) {
  const UsedArea used = readUsedArea(handle.area);
  if (!journalCanTake(handle, used.end)) return CACHE_SYSTEM_ERROR;
  FoundRecord found;
  bool walkedWholeArea = false;
  bool indexDamaged = false;
  const FindOutputs outputs{.address = &found.address,
                            .walkedWholeArea = &walkedWholeArea,
                            .lengths = &found.lengths,
                            .indexDamaged = &indexDamaged};
  const FindResult search = lookupRecord(handle.area, handle.index, used, key, outputs);
  // The next owner of the lock builds a damaged index afresh.
  if (indexDamaged) forgetIndex(handle.index);
  if (search != FindResult::Found) return missingStatus(walkedWholeArea);
  ChangeCursors cursors = beginChange(handle);
  const bool removed = removeRecord(handle.area, handle.journal, companionsOf(handle), used, found, cursors.moved());
  endChange(handle, cursors);
  return removed ? CACHE_OK : CACHE_CHANNEL_DAMAGED;
}

int32_t deletePair(ChannelHandle& handle, std::string_view key) {
  LockHold hold(handle.dataLock);
  if (!hold.held()) return failWithSystemError(handle);
  const int32_t result = removeKey(handle, key);
  handle.lastError.set(result);
  return result;
}

// Each removal is a change of its own: a death between two leaves every pair
// either removed or whole. A damaged area is reported before anything is
// removed, since the pairs behind the damage cannot be reached; once the area
// is whole, the removals keep it so. A removal rewrites nothing past the used
// end, so the journal set aside for it holds every one.
int32_t wipePrefix(ChannelHandle& handle, std::string_view prefix) {
  LockHold hold(handle.dataLock);
  if (!hold.held()) return failWithSystemError(handle);
  if (!journalCanTake(handle, readUsedArea(handle.area).end)) return failWithSystemError(handle);
  ChangeCursors cursors = beginChange(handle);
  const Wiped wiped = wipeRecords(handle.area, handle.journal, companionsOf(handle), prefix, cursors.moved());
  endChange(handle, cursors);
  if (!wiped.whole) {
    // Bytes changed by someone else while the lock was held, or damage from
    // the start: the removals made are made, and the failure is reported.
    handle.lastError.set(CACHE_CHANNEL_DAMAGED);
    return CACHE_CHANNEL_DAMAGED;
  }
  handle.lastError.set(CACHE_OK);
  return wiped.removed;
}

bool pairExists(ChannelHandle& handle, std::string_view key) {
  // Only damage that may hide the key is reported; the last error of a
  // plain yes or no is left alone.
  const auto answer = [&handle](const Located& located) {
    if (located.found) return true;
    if (!located.walkedWholeArea) handle.lastError.set(CACHE_CHANNEL_DAMAGED);
    return false;
  };
  Located unlocked;
  if (tryWithoutLock(handle, [&](const SequenceCheck& check) {
        unlocked = readShared(Reading::WithoutLock,
                              [&] { return locate(handle.areaWithoutLock(), handle.indexWithoutLock(), key); });
        return check.unchanged();
      })) {
    return answer(unlocked);
  }
  LockHold hold(handle.dataLock);
  if (!hold.held()) {
    failWithSystemError(handle);
    return false;
  }
  return answer(locate(handle.area, handle.index, key));
}

}  // namespace zelvik
