#include "store/record_area.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "frame/intervention.h"
#include "store/journal.h"
#include "store/key_index.h"
#include "store/sequence_word.h"

namespace zelvik {
namespace {

using layout::kFirstRecord;

// How long the searched key is, as far as the test of a record's key cares:
// an empty key matches on its length alone, a key of 8 bytes or more is
// screened by its first eight bytes held as one word, a shorter key by its
// first byte. Most records whose key length fits differ from the key right
// there and are passed over without a call of memcmp.
enum class KeyKind { Empty, Short, Long };
constexpr size_t kHeadBytes = sizeof(uint64_t);

KeyKind kindOf(std::string_view key) {
  if (key.empty()) return KeyKind::Empty;
  return key.size() < kHeadBytes ? KeyKind::Short : KeyKind::Long;
}

// Only a record whose key length fits has its key bytes read, so a search
// touches little more than the headers it passes. `head` holds the key's
// first eight bytes when it has that many.
template <KeyMatch Match, KeyKind Kind>
bool keyMatches(const uint8_t* record, RecordLengths lengths, std::string_view key, uint64_t head) {
  const bool lengthFits = Match == KeyMatch::Exact ? lengths.key == key.size() : lengths.key >= key.size();
  if constexpr (Kind == KeyKind::Empty) {
    return lengthFits;
  } else {
    if (!lengthFits) return false;
    const uint8_t* keyBytes = record + layout::kKeyBytes;
    if constexpr (Kind == KeyKind::Short) {
      return keyBytes[0] == static_cast<uint8_t>(key[0]) && std::memcmp(keyBytes, key.data(), key.size()) == 0;
    } else {
      uint64_t recordHead;
      std::memcpy(&recordHead, keyBytes, kHeadBytes);
      if (recordHead != head) return false;
      // A key of up to 16 bytes is covered by its head and its last eight
      // bytes (the two words overlap for a shorter one), compared inline; only
      // a longer key calls memcmp on what lies between.
      const size_t tailAt = key.size() - kHeadBytes;
      uint64_t recordTail;
      uint64_t keyTail;
      std::memcpy(&recordTail, keyBytes + tailAt, kHeadBytes);
      std::memcpy(&keyTail, key.data() + tailAt, kHeadBytes);
      if (recordTail != keyTail) return false;
      return tailAt <= kHeadBytes || std::memcmp(keyBytes + kHeadBytes, key.data() + kHeadBytes, tailAt - kHeadBytes) == 0;
    }
  }
}

// The step from a record of `size` bytes to the next. Records side by side
// mostly have one size, and a branch that confirms the size of the record
// before lets the processor start on the next header before this one's
// lengths have arrived: the walk is no longer one chain of dependent loads.
// The empty asm keeps the compiler from folding the confirmed guess back
// into the loaded size, which would make the chain whole again.
inline size_t stepPast(size_t& guess, size_t size) {
  if (size != guess) {
    guess = size;
    asm volatile("" : "+r"(guess));
  }
  return guess;
}

// Inlined into each search loop, so that a search that wants no output (an
// exists) or only the address pays for no call and no tests of its own.
[[gnu::always_inline]] inline FindResult reportFound(uint8_t* record, uint32_t position, RecordLengths lengths,
                                                     const FindOutputs& outputs) {
  if (outputs.address != nullptr) *outputs.address = record;
  if (outputs.lengths != nullptr) *outputs.lengths = lengths;
  if (outputs.position != nullptr) *outputs.position = static_cast<int32_t>(position);
  if (outputs.stamp != nullptr) *outputs.stamp = loadStamp(record, lengths);
  return FindResult::Found;
}

// Keeps a cursor behind the changed record at `changed` on its record after
// the bytes behind it moved by `byteShift` and their positions by
// `indexShift`. A cursor at the changed record itself still addresses the
// record that now stands there. Addresses are compared as integers: a stale
// cursor need not point into the area at all.
void followMove(EnumCursor& cursor, const uint8_t* changed, ptrdiff_t byteShift, int32_t indexShift) {
  if (cursor.record != nullptr && reinterpret_cast<uintptr_t>(cursor.record) > reinterpret_cast<uintptr_t>(changed)) {
    cursor.record += byteShift;
    cursor.index += indexShift;
  }
}

void followMove(HandleCursors cursors, const uint8_t* changed, ptrdiff_t byteShift, int32_t indexShift) {
  followMove(cursors.key, changed, byteShift, indexShift);
  followMove(cursors.value, changed, byteShift, indexShift);
}

// The span of a change in which readers without the lock must keep away,
// opened by makeChange just before the first write into the area that they
// can see (after the journal holds the whole change, so that the span stays
// short) and closed after the last write into the area or the index. A
// change that moves no record and adds none leaves the index alone, and
// marks only the sequence word.
struct OpenSpan {
  AreaCompanions kept;
  bool indexChanges;
  void operator()() const {
    sequence::open(kept.sequence);
    if (indexChanges) beginIndexChange(kept.index);
  }
};

void closeSpan(AreaCompanions kept, bool indexChanged) {
  if (indexChanged) endIndexChange(kept.index);
  sequence::close(kept.sequence);
}

// Whether the channel has an index to keep.
bool hasIndex(KeyIndex index) { return index.base != nullptr; }

// An index that overflowed is built again once the records are down to half
// its capacity: a channel that grew past it and shrank is indexed again,
// and one that hovers around the bound does not rebuild at every removal.
void reindexWhenItFitsAgain(KeyIndex index, RecordArea area, int32_t records) {
  if (!indexOverflowed(index)) return;
  if (static_cast<uint32_t>(records) <= indexCapacity(indexSlotsFor(area.regionSize)) / 2) rebuildIndex(index, area);
}

// The whole record of a new pair, or of a pair whose size changed, as the
// next bytes of a change's image.
void writeRecord(ImageWriter& image, std::string_view key, std::string_view value, uint32_t tick) {
  image.header({static_cast<uint32_t>(key.size()), static_cast<uint32_t>(value.size())});
  image.text(key);
  image.text(value);
  image.stamp(tick);
}

// The search loop, made once for each match mode and kind of key so that it
// carries no test that comes out the same for every record.
template <KeyMatch Match, KeyKind Kind>
FindResult scanRecords(RecordArea area, const UsedArea& used, std::string_view key, const FindOutputs& outputs) {
  const uint32_t end = used.end;
  const uint32_t count = static_cast<uint32_t>(used.words.recordCount);
  uint64_t head = 0;
  if constexpr (Kind == KeyKind::Long) std::memcpy(&head, key.data(), kHeadBytes);
  size_t offset = kFirstRecord;
  size_t stride = 0;
  uint32_t position = 0;
  for (; position < count; ++position) {
    // A record that runs past the used area is the trace of an unfinished
    // change; nothing behind it can be located, so the search ends there.
    // This is wholeRecordAt's test, written out so that the size stays in a
    // register.
    if (offset + layout::kKeyBytes > end) break;
    uint8_t* record = area.base + offset;
    const RecordLengths lengths = loadLengths(record);
    const uint64_t size = lengths.recordSize();
    if (offset + size > end) break;
    if (keyMatches<Match, Kind>(record, lengths, key, head)) return reportFound(record, position, lengths, outputs);
    offset += stepPast(stride, static_cast<size_t>(size));
  }
  if (outputs.walkedWholeArea != nullptr) {
    *outputs.walkedWholeArea = used.plausible && position == count && offset == end;
  }
  return FindResult::NotFound;
}

template <KeyMatch Match>
FindResult scanFor(RecordArea area, const UsedArea& used, std::string_view key, const FindOutputs& outputs) {
  switch (kindOf(key)) {
    case KeyKind::Empty: return scanRecords<Match, KeyKind::Empty>(area, used, key, outputs);
    case KeyKind::Short: return scanRecords<Match, KeyKind::Short>(area, used, key, outputs);
    case KeyKind::Long: break;
  }
  return scanRecords<Match, KeyKind::Long>(area, used, key, outputs);
}

}  // namespace

UsedArea readUsedArea(RecordArea area) {
  UsedArea used;
  used.words = {loadUsedBytes(area.base), loadRecordCount(area.base)};
  const int64_t usedBytes = used.words.usedBytes;
  const int64_t count = used.words.recordCount;
  const uint64_t room = area.regionSize - uint64_t{kFirstRecord};
  if (usedBytes > 0) used.end = static_cast<uint32_t>(std::min<uint64_t>(kFirstRecord + uint64_t(usedBytes), area.regionSize));
  used.plausible = usedBytes >= 0 && uint64_t(usedBytes) <= room && count >= 0 &&
                   count * layout::kRecordOverhead <= usedBytes && (count > 0 || usedBytes == 0);
  return used;
}

uint32_t usedAreaEnd(RecordArea area) { return readUsedArea(area).end; }

FindResult findRecord(RecordArea area, const UsedArea& used, std::string_view key, KeyMatch match,
                      const FindOutputs& outputs) {
  return match == KeyMatch::Exact ? scanFor<KeyMatch::Exact>(area, used, key, outputs)
                                  : scanFor<KeyMatch::Prefix>(area, used, key, outputs);
}

FindResult findRecord(RecordArea area, std::string_view key, KeyMatch match, const FindOutputs& outputs) {
  return findRecord(area, readUsedArea(area), key, match, outputs);
}

FindResult lookupRecord(RecordArea area, KeyIndex index, const UsedArea& used, std::string_view key,
                        const FindOutputs& outputs) {
  if (!hasIndex(index)) return findRecord(area, used, key, KeyMatch::Exact, outputs);
  const IndexHit hit = lookupKey(index, area, used, key);
  switch (hit.outcome) {
    case IndexLookup::found: {
      uint8_t* record = area.base + hit.offset;
      if (outputs.address != nullptr) *outputs.address = record;
      if (outputs.lengths != nullptr) *outputs.lengths = hit.lengths;
      if (outputs.stamp != nullptr) *outputs.stamp = loadStamp(record, hit.lengths);
      return FindResult::Found;
    }
    case IndexLookup::absent:
      if (outputs.walkedWholeArea != nullptr) *outputs.walkedWholeArea = used.plausible;
      return FindResult::NotFound;
    case IndexLookup::damaged:
      if (outputs.indexDamaged != nullptr) *outputs.indexDamaged = true;
      break;
    case IndexLookup::unusable: break;
  }
  return findRecord(area, used, key, KeyMatch::Exact, outputs);
}

bool recordsCoverUsedArea(RecordArea area, const UsedArea& used) {
  if (!used.plausible) return false;
  uint32_t offset = kFirstRecord;
  for (int32_t position = 0; position < used.words.recordCount; ++position) {
    const std::optional<RecordLengths> lengths = wholeRecordAt(area, offset, used.end);
    if (!lengths) return false;
    offset += static_cast<uint32_t>(lengths->recordSize());
  }
  return offset == used.end;
}

StoreResult storeRecord(RecordArea area, Journal journal, AreaCompanions kept, const UsedArea& used,
                        std::string_view key, std::string_view value, HandleCursors cursors) {
  if (!used.plausible) return StoreResult::Damaged;
  const KeyIndex index = kept.index;
  const AreaCounts before = used.words;
  const uint64_t end = used.end;
  const uint64_t size = uint64_t{key.size()} + value.size() + layout::kRecordOverhead;

  uint8_t* record = nullptr;
  RecordLengths old;
  bool walkedWholeArea = false;
  bool indexDamaged = false;
  const FindOutputs outputs{
      .address = &record, .walkedWholeArea = &walkedWholeArea, .lengths = &old, .indexDamaged = &indexDamaged};
  const FindResult search = lookupRecord(area, index, used, key, outputs);
  // The walk answered instead: the change goes on without the index, which
  // the next owner of the lock builds afresh.
  if (indexDamaged) forgetIndex(index);
  if (search == FindResult::Found) {
    const uint64_t oldSize = old.recordSize();
    if (end - oldSize + size > area.regionSize) return StoreResult::DoesNotFit;
    const auto offset = static_cast<uint32_t>(record - area.base);
    const uint32_t tick = currentTick();
    if (size == oldSize) {
      // The record keeps its header and its key, which is the one searched
      // for: only its value and stamp are rewritten.
      makeChange(
          area, journal, before, offset + static_cast<uint32_t>(old.valueOffset()), {}, before,
          [&](ImageWriter& image) {
            image.text(value);
            image.stamp(tick);
          },
          OpenSpan{kept, false});
      closeSpan(kept, false);
      return StoreResult::Stored;
    }
    // The record is rewritten where it was found and what follows it moves
    // up when it grows, down when it shrinks; a shrink leaves the bytes it
    // frees at the end as they were.
    const auto following = static_cast<uint32_t>(offset + oldSize);
    const ptrdiff_t shift = static_cast<ptrdiff_t>(size) - static_cast<ptrdiff_t>(oldSize);
    const AreaCounts after{static_cast<int32_t>(before.usedBytes + shift), before.recordCount};
    makeChange(
        area, journal, before, offset, {}, after,
        [&](ImageWriter& image) {
          writeRecord(image, key, value, tick);
          image.moved(following, static_cast<uint32_t>(end));
        },
        OpenSpan{kept, true});
    indexFollowMove(index, area, following, static_cast<uint32_t>(end), shift);
    indexKeepsUsedBytes(index, after.usedBytes);
    closeSpan(kept, true);
    followMove(cursors, record, shift, 0);
    return StoreResult::Stored;
  }

  if (!walkedWholeArea) return StoreResult::Damaged;
  if (end + size > area.regionSize) return StoreResult::DoesNotFit;
  const uint32_t tick = currentTick();
  const AreaCounts after{static_cast<int32_t>(end + size - kFirstRecord),
                         static_cast<int32_t>(static_cast<uint32_t>(before.recordCount) + 1)};
  makeChange(
      area, journal, before, static_cast<uint32_t>(end), {}, after,
      [&](ImageWriter& image) { writeRecord(image, key, value, tick); }, OpenSpan{kept, true});
  indexPut(index, key, static_cast<uint32_t>(end));
  indexKeepsUsedBytes(index, after.usedBytes);
  closeSpan(kept, true);
  return StoreResult::Stored;
}

StoreResult storeRecord(RecordArea area, Journal journal, std::string_view key, std::string_view value,
                        HandleCursors cursors) {
  return storeRecord(area, journal, AreaCompanions{}, readUsedArea(area), key, value, cursors);
}

bool removeRecord(RecordArea area, Journal journal, AreaCompanions kept, const UsedArea& used,
                  const FoundRecord& found, HandleCursors cursors) {
  if (!used.plausible) return false;
  const KeyIndex index = kept.index;
  // findRecord checked, against this same end, that the record lies whole
  // inside the used area: nothing below can wrap.
  const uint32_t end = used.end;
  const auto size = static_cast<uint32_t>(found.lengths.recordSize());
  const auto offset = static_cast<uint32_t>(found.address - area.base);
  const uint32_t newEnd = end - size;
  // What follows the record moves down over it, and the tail it leaves is
  // cleared.
  const AreaCounts after{static_cast<int32_t>(newEnd - kFirstRecord), used.words.recordCount - 1};
  const std::string_view key(reinterpret_cast<const char*>(found.address + layout::kKeyBytes), found.lengths.key);
  // The key is taken out of the index while its bytes are still where the
  // record was, so the span opens before the journal is written.
  const OpenSpan open{kept, true};
  open();
  indexRemove(index, key, offset);
  makeChange(
      area, journal, used.words, offset, {newEnd, size}, after,
      [&](ImageWriter& image) { image.moved(offset + size, end); }, [] {});
  indexFollowMove(index, area, offset + size, end, -static_cast<int64_t>(size));
  indexKeepsUsedBytes(index, after.usedBytes);
  reindexWhenItFitsAgain(index, area, after.recordCount);
  closeSpan(kept, true);
  followMove(cursors, found.address, -static_cast<ptrdiff_t>(size), -1);
  return true;
}

}  // namespace zelvik
