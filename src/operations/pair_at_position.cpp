#include "operations/pair_at_position.h"

#include <string_view>

#include "channels/handle_pool.h"
#include "fault/fault_guard.h"
#include "operations/pair_count.h"
#include "operations/unlocked_read.h"
#include "store/format/enumeration.h"
#include "util/unguarded_reads.h"

namespace zelvik {
namespace {

// What tells the two positional reads apart.
struct Part {
  const char* exportName;  // the A export whose guard the read runs under
  int32_t outOfRange;      // the status of a position that no pair has
  bool keys;               // the key, from the key cursor; else the value, from the value cursor
};

constexpr Part kKeys{"cacheKeyA", CACHE_NOT_FOUND, true};
constexpr Part kValues{"cacheValueA", CACHE_BAD_ARGUMENT, false};

std::string_view partOf(const uint8_t* record, RecordLengths lengths, const Part& part) {
  const uint64_t offset = part.keys ? layout::kKeyBytes : lengths.valueOffset();
  return {reinterpret_cast<const char*>(record + offset), part.keys ? lengths.key : lengths.value};
}

SharedCursor& cursorOf(ChannelHandle& handle, const Part& part) {
  return part.keys ? handle.keyCursor : handle.valueCursor;
}

// The record at `position` as one walk from the cursor found it; null when
// it is damaged short of it, or when it is the last and does not end where
// the used area does (the count and the records then disagree, and a listing
// that stopped there would seem whole).
const uint8_t* walkTo(RecordArea area, const UsedArea& used, EnumCursor& cursor, int32_t position,
                      RecordLengths& lengths) {
  const uint8_t* record = recordAtPosition(area, used, cursor, position, lengths);
  const bool lastEndsShort = position == used.words.recordCount - 1 && cursor.record != area.base + used.end;
  return lastEndsShort ? nullptr : record;
}

// The same, walking again from the first record when a walk from the cursor
// came up short: a change by another handle moves the records under this
// handle's cursor without moving the cursor, which can then still sit on a
// whole record, at a later position than it holds, so that a walk from it
// runs out of records before the count does. Only a walk from the first
// record proves damage.
const uint8_t* recordAt(RecordArea area, const UsedArea& used, EnumCursor& cursor, int32_t position,
                        RecordLengths& lengths) {
  const bool fromFirst = cursor.record == nullptr || cursor.index <= 0;
  const uint8_t* record = walkTo(area, used, cursor, position, lengths);
  if (record != nullptr || fromFirst) return record;
  cursor = {};
  return walkTo(area, used, cursor, position, lengths);
}

// The read without the lock. It answers only a position out of range of the
// count, or in range with a whole record there, and leaves every doubt
// (damage, no room for the copy) to the read under the lock, which reports
// it.
bool copyWithoutLock(ChannelHandle& handle, int32_t position, const Part& part, TextResult& result) {
  SharedCursor& shared = cursorOf(handle, part);
  return tryWithoutLock(handle, [&](const SequenceCheck& check) {
    const RecordArea area = handle.areaWithoutLock();
    UsedArea used;
    const int32_t count = readShared(Reading::WithoutLock, [&] { return countForListing(handle, used); });
    if (count == CACHE_CHANNEL_DAMAGED) return false;
    if (position < 0 || position >= count) {
      if (!check.unchanged()) return false;
      result = {emptyText, part.outOfRange};
      return true;
    }
    const EnumCursor start = shared.load(area);
    EnumCursor cursor = start;
    RecordLengths lengths;
    const uint8_t* record =
        readShared(Reading::WithoutLock, [&] { return recordAt(area, used, cursor, position, lengths); });
    if (record == nullptr || !check.unchanged()) return false;
    const char* copy = copyToPool(handle, partOf(record, lengths, part), Reading::WithoutLock);
    if (copy == nullptr) return false;
    if (!check.unchanged()) {
      giveBackToPool(handle, copy);
      return false;
    }
    shared.replace(area, start, cursor);
    result = {copy, CACHE_OK};
    return true;
  });
}

// The read under the lock, which the guarded work takes through the guard's
// bookkeeping, so that a fault releases it; nothing in it has a destructor.
TextResult copyUnderLock(ChannelHandle& handle, int32_t position, const Part& part) {
  if (!fault::takeLock(handle.dataLock)) return TextResult{emptyText, failWithSystemError(handle)};
  TextResult result{emptyText, CACHE_OK};
  UsedArea used;
  const int32_t count = countForListing(handle, used);
  if (count == CACHE_CHANNEL_DAMAGED) {
    result.status = count;
  } else if (position < 0 || position >= count) {
    result.status = part.outOfRange;
  } else {
    SharedCursor& shared = cursorOf(handle, part);
    EnumCursor cursor = shared.load(handle.area);
    RecordLengths lengths;
    const uint8_t* record = recordAt(handle.area, used, cursor, position, lengths);
    shared.store(handle.area, cursor);
    if (record == nullptr) {
      // Under the lock the records run short of the count only where they
      // are damaged.
      result.status = CACHE_CHANNEL_DAMAGED;
    } else if (const char* copy = copyToPool(handle, partOf(record, lengths, part)); copy != nullptr) {
      result.text = copy;
    } else {
      result.status = CACHE_OUT_OF_MEMORY;
    }
  }
  fault::releaseLock(handle.dataLock);
  return result;
}

TextResult copyAtPosition(ChannelHandle& handle, int32_t position, const Part& part) {
  return fault::runGuarded(part.exportName, kPositionAfterFault, [&] {
    TextResult result{emptyText, CACHE_OK};
    if (!copyWithoutLock(handle, position, part, result)) result = copyUnderLock(handle, position, part);
    handle.lastError.set(result.status);
    return result;
  });
}

}  // namespace

TextResult keyAtPosition(ChannelHandle& handle, int32_t position) { return copyAtPosition(handle, position, kKeys); }

TextResult valueAtPosition(ChannelHandle& handle, int32_t position) {
  return copyAtPosition(handle, position, kValues);
}

}  // namespace zelvik
