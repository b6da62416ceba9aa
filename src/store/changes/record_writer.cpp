#include "store/changes/record_writer.h"

#include <algorithm>
#include <cstddef>

#include "frame/intervention.h"
#include "store/changes/compaction.h"
#include "store/changes/cursor_moves.h"
#include "store/index/index_lookup.h"
#include "store/index/key_index.h"

namespace zelvik {
namespace {

// An index that overflowed is built again once the records are down to half
// its capacity: a channel that grew past it and shrank is indexed again,
// and one that hovers around the bound does not rebuild at every removal.
void reindexWhenItFitsAgain(KeyIndex index, RecordArea area, int32_t records) {
  if (!indexOverflowed(index)) return;
  if (static_cast<uint32_t>(records) <= indexCapacity(indexSlotsFor(area.regionSize)) / 2) rebuildIndex(index, area);
}

// The whole record of a pair, as the next bytes of a change's image.
void writeRecord(ImageWriter& image, std::string_view key, std::string_view value, uint32_t tick) {
  image.header({static_cast<uint32_t>(key.size()), static_cast<uint32_t>(value.size())});
  image.text(key);
  image.text(value);
  image.stamp(tick);
}

// The hole words once a hole at `hole` is made: the compaction's pass goes
// on where it is, and a hole before it waits for the next pass, which starts
// at the first of them.
void addHole(AreaWords& words, uint32_t hole) {
  if (words.passHole == 0) {
    words.passHole = hole;
  } else if (hole < words.passHole) {
    words.restartHole = words.restartHole == 0 ? hole : std::min(words.restartHole, hole);
  }
}

// The record of the key that a store found, or why it found none.
struct KeySearch {
  FindResult result = FindResult::NotFound;
  FoundRecord found;
  bool walkedWholeArea = false;  // when not found
};

KeySearch searchForKey(RecordArea area, KeyIndex index, const UsedArea& used, std::string_view key) {
  KeySearch search;
  bool indexDamaged = false;
  const FindOutputs outputs{.address = &search.found.address,
                            .walkedWholeArea = &search.walkedWholeArea,
                            .lengths = &search.found.lengths,
                            .indexDamaged = &indexDamaged};
  search.result = lookupRecord(area, index, used, key, outputs);
  // The walk answered instead: the change goes on without the index, which
  // the next owner of the lock builds afresh.
  if (indexDamaged) forgetIndex(index);
  return search;
}

// The record keeps its header and its key, which is the one searched for:
// only its value and stamp are rewritten. Every layout's most common change.
void rewriteValue(RecordArea area, Journal journal, AreaCompanions kept, const AreaWords& words,
                  const FoundRecord& found, std::string_view value) {
  const auto offset = static_cast<uint32_t>(found.address - area.base);
  const uint32_t tick = currentTick();
  makeChange(
      area, journal, words, offset + static_cast<uint32_t>(found.lengths.valueOffset()), {}, words,
      [&](ImageWriter& image) {
        image.text(value);
        image.stamp(tick);
      },
      OpenSpan{kept, false});
  closeSpan(kept, false);
}

// One store of a pair whose record, if any, has another size. It asks for
// room (NeedsRoom) instead of storing when the pair must go at the end of a
// spaced area whose tail is short of it while holes could give it back,
// unless `compacted` says they have been.
enum class Attempt { Stored, DoesNotFit, Damaged, NeedsRoom };

class PairStore {
 public:
  PairStore(RecordArea area, Journal journal, AreaCompanions kept, const UsedArea& used, std::string_view key,
            std::string_view value, const HandleCursors& cursors)
      : area_(area), journal_(journal), kept_(kept), used_(used), key_(key), value_(value), cursors_(cursors),
        size_(uint64_t{key.size()} + value.size() + layout::kRecordOverhead) {}

  Attempt attempt(const KeySearch& search, bool compacted) {
    const bool spaced = area_.format == AreaFormat::spaced;
    if (search.result == FindResult::Found) {
      const FoundRecord& found = search.found;
      if (!spaced) return moveInPlace(found);
      if (tailOf(area_, used_) >= size_) return relocate(found);
      if (!compacted && used_.words.freedBytes > 0) return Attempt::NeedsRoom;
      // Every hole is given back, and the tail cannot take the record beside
      // its old one: what follows moves down over it.
      return used_.words.freedBytes == 0 ? moveToEnd(found) : Attempt::Damaged;
    }
    if (!search.walkedWholeArea) return Attempt::Damaged;
    if (spaced && tailOf(area_, used_) < size_ && !compacted && used_.words.freedBytes > 0) return Attempt::NeedsRoom;
    return append();
  }

  uint64_t size() const { return size_; }

 private:
  const AreaWords& before() const { return used_.words; }
  uint32_t end() const { return used_.end; }

  // The record is rewritten where it was found and what follows it moves up
  // when it grows, down when it shrinks; a shrink leaves the bytes it frees
  // at the end as they were. A packed area's change of size.
  Attempt moveInPlace(const FoundRecord& found) {
    const uint64_t oldSize = found.lengths.recordSize();
    if (end() - oldSize + size_ > area_.regionSize) return Attempt::DoesNotFit;
    const auto offset = static_cast<uint32_t>(found.address - area_.base);
    const auto following = static_cast<uint32_t>(offset + oldSize);
    const ptrdiff_t shift = static_cast<ptrdiff_t>(size_) - static_cast<ptrdiff_t>(oldSize);
    AreaWords after = before();
    after.usedBytes = static_cast<int32_t>(before().usedBytes + shift);
    const uint32_t tick = currentTick();
    const MovesStep step = movesStepOf(area_);
    makeChange(
        area_, journal_, before(), offset, {}, after,
        [&](ImageWriter& image) {
          writeRecord(image, key_, value_, tick);
          image.moved(following, end());
        },
        OpenSpan{kept_, true, area_});
    indexFollowMove(kept_.index, area_, following, end(), shift);
    indexKeepsUsedBytes(kept_.index, after.usedBytes);
    closeSpan(kept_, true);
    cursor_moves::followShift(cursors_, step, found.address, shift, 0);
    return Attempt::Stored;
  }

  // The records behind the record move down over it, and it is written anew
  // behind them, all as one piece: for a spaced area without holes whose
  // tail cannot hold the record beside its old one, so that it goes to the
  // end as every record of another size does.
  Attempt moveToEnd(const FoundRecord& found) {
    const auto oldSize = static_cast<uint32_t>(found.lengths.recordSize());
    if (end() - oldSize + size_ > area_.regionSize) return Attempt::DoesNotFit;
    const auto offset = static_cast<uint32_t>(found.address - area_.base);
    const uint32_t following = offset + oldSize;
    const uint32_t newAt = end() - oldSize;
    AreaWords after = before();
    after.usedBytes = static_cast<int32_t>(newAt + size_ - firstRecordOf(area_));
    const uint32_t tick = currentTick();
    const MovesStep step = movesStepOf(area_);
    makeChange(
        area_, journal_, before(), offset, {}, after,
        [&](ImageWriter& image) {
          image.moved(following, end());
          writeRecord(image, key_, value_, tick);
        },
        OpenSpan{kept_, true, area_});
    indexFollowMove(kept_.index, area_, following, end(), -static_cast<int64_t>(oldSize));
    indexMove(kept_.index, key_, offset, newAt);
    indexKeepsUsedBytes(kept_.index, after.usedBytes);
    closeSpan(kept_, true);
    cursor_moves::followShift(cursors_, step, found.address, -static_cast<ptrdiff_t>(oldSize), -1);
    return Attempt::Stored;
  }

  // The record is written anew at the end and its place becomes a hole: the
  // hole's header is the change's second piece, and the clearing empties its
  // body of the old key and value.
  Attempt relocate(const FoundRecord& found) {
    const auto offset = static_cast<uint32_t>(found.address - area_.base);
    const auto oldSize = static_cast<uint32_t>(found.lengths.recordSize());
    AreaWords after = before();
    after.usedBytes = static_cast<int32_t>(before().usedBytes + size_);
    after.freedBytes += oldSize;
    addHole(after, offset);
    const uint32_t tick = currentTick();
    const MovesStep step = movesStepOf(area_);
    makeChange(
        area_, journal_, before(), end(), {offset + layout::kKeyBytes, oldSize - layout::kKeyBytes}, after,
        [&](ImageWriter& image) {
          writeRecord(image, key_, value_, tick);
          image.secondPiece(offset);
          image.holeHeader(oldSize);
        },
        OpenSpan{kept_, true, area_});
    indexMove(kept_.index, key_, offset, end());
    indexKeepsUsedBytes(kept_.index, after.usedBytes);
    closeSpan(kept_, true);
    cursor_moves::followRemoval(cursors_, step, found.address);
    paceCompaction(area_, journal_, kept_, cursors_, size_ + oldSize);
    return Attempt::Stored;
  }

  Attempt append() {
    if (end() + size_ > area_.regionSize) return Attempt::DoesNotFit;
    AreaWords after = before();
    after.usedBytes = static_cast<int32_t>(end() + size_ - firstRecordOf(area_));
    after.recordCount = static_cast<int32_t>(static_cast<uint32_t>(before().recordCount) + 1);
    const uint32_t tick = currentTick();
    makeChange(
        area_, journal_, before(), end(), {}, after, [&](ImageWriter& image) { writeRecord(image, key_, value_, tick); },
        OpenSpan{kept_, true});
    indexPut(kept_.index, key_, end());
    indexKeepsUsedBytes(kept_.index, after.usedBytes);
    closeSpan(kept_, true);
    paceCompaction(area_, journal_, kept_, cursors_, size_);
    return Attempt::Stored;
  }

  const RecordArea area_;
  const Journal journal_;
  const AreaCompanions kept_;
  const UsedArea& used_;
  const std::string_view key_;
  const std::string_view value_;
  const HandleCursors& cursors_;
  const uint64_t size_;
};

StoreResult resultOf(Attempt attempt) {
  switch (attempt) {
    case Attempt::Stored: return StoreResult::Stored;
    case Attempt::DoesNotFit: return StoreResult::DoesNotFit;
    case Attempt::Damaged:
    case Attempt::NeedsRoom: break;
  }
  return StoreResult::Damaged;
}

// The store of `value` over what `search` found on the reading `used`,
// inlined into both of its callers: as a call of its own it costs the
// same-size set, the most common change, a tenth of its time.
[[gnu::always_inline]] inline StoreResult storeOverSearch(RecordArea area, Journal journal, AreaCompanions kept, const UsedArea& used,
                            std::string_view key, std::string_view value, const KeySearch& search,
                            const HandleCursors& cursors) {
  if (search.result == FindResult::Found && search.found.lengths.value == value.size()) {
    rewriteValue(area, journal, kept, used.words, search.found, value);
    return StoreResult::Stored;
  }
  PairStore first(area, journal, kept, used, key, value, cursors);
  const Attempt attempt = first.attempt(search, false);
  if (attempt != Attempt::NeedsRoom) return resultOf(attempt);
  compactForTail(area, journal, kept, cursors, first.size());
  const UsedArea compacted = readUsedArea(area);
  if (!compacted.plausible) return StoreResult::Damaged;
  const KeySearch again = searchForKey(area, kept.index, compacted, key);
  return resultOf(PairStore(area, journal, kept, compacted, key, value, cursors).attempt(again, true));
}

}  // namespace

StoreResult storeRecord(RecordArea area, Journal journal, AreaCompanions kept, const UsedArea& used,
                        std::string_view key, std::string_view value, const HandleCursors& cursors) {
  if (!used.plausible) return StoreResult::Damaged;
  const KeySearch search = searchForKey(area, kept.index, used, key);
  return storeOverSearch(area, journal, kept, used, key, value, search, cursors);
}

StoreResult updateRecord(RecordArea area, Journal journal, AreaCompanions kept, const UsedArea& used,
                         std::string_view key, ValueUpdate& update, const HandleCursors& cursors) {
  if (!used.plausible) return StoreResult::Damaged;
  const KeySearch search = searchForKey(area, kept.index, used, key);
  const bool found = search.result == FindResult::Found;
  if (!found && !search.walkedWholeArea) return StoreResult::Damaged;
  const std::string_view current = found ? valueAt(search.found.address, search.found.lengths) : std::string_view();
  const std::string_view* value = update.next(found ? &current : nullptr);
  if (value == nullptr) return StoreResult::Declined;
  return storeOverSearch(area, journal, kept, used, key, *value, search, cursors);
}

StoreResult storeRecord(RecordArea area, Journal journal, std::string_view key, std::string_view value,
                        const HandleCursors& cursors) {
  return storeRecord(area, journal, AreaCompanions{}, readUsedArea(area), key, value, cursors);
}

bool removeRecord(RecordArea area, Journal journal, AreaCompanions kept, const UsedArea& used,
                  const FoundRecord& found, const HandleCursors& cursors, bool paced) {
  if (!used.plausible) return false;
  const KeyIndex index = kept.index;
  // The search checked, against this same end, that the record lies whole
  // inside the used area: nothing below can wrap.
  const uint32_t end = used.end;
  const auto size = static_cast<uint32_t>(found.lengths.recordSize());
  const auto offset = static_cast<uint32_t>(found.address - area.base);
  const std::string_view key(reinterpret_cast<const char*>(found.address + layout::kKeyBytes), found.lengths.key);
  AreaWords after = used.words;
  after.recordCount -= 1;
  // The key is taken out of the index while its bytes are still where the
  // record was, so the span opens before the journal is written.
  const MovesStep step = movesStepOf(area);
  const OpenSpan open{kept, true, area};
  open();
  indexRemove(index, key, offset);
  if (area.format == AreaFormat::packed) {
    // What follows the record moves down over it, and the tail it leaves is
    // cleared.
    const uint32_t newEnd = end - size;
    after.usedBytes = static_cast<int32_t>(newEnd - firstRecordOf(area));
    makeChange(
        area, journal, used.words, offset, {newEnd, size}, after,
        [&](ImageWriter& image) { image.moved(offset + size, end); }, [] {});
    indexFollowMove(index, area, offset + size, end, -static_cast<int64_t>(size));
    cursor_moves::followShift(cursors, step, found.address, -static_cast<ptrdiff_t>(size), -1);
  } else if (after.recordCount == 0 || offset + size == end) {
    // The last record takes every hole with it; one that ends the used area
    // goes back to the tail.
    after.usedBytes = static_cast<int32_t>(offset - firstRecordOf(area));
    if (after.recordCount == 0) after = {};
    makeChange(area, journal, used.words, firstRecordOf(area), {offset, size}, after, [](ImageWriter&) {}, [] {});
    cursor_moves::followRemoval(cursors, step, found.address);
    cursor_moves::forgetBeyond(cursors, area.base + firstRecordOf(area) + after.usedBytes);
  } else {
    after.freedBytes += size;
    addHole(after, offset);
    makeChange(
        area, journal, used.words, offset, {offset + layout::kKeyBytes, size - layout::kKeyBytes}, after,
        [&](ImageWriter& image) { image.holeHeader(size); }, [] {});
    cursor_moves::followRemoval(cursors, step, found.address);
  }
  indexKeepsUsedBytes(index, after.usedBytes);
  reindexWhenItFitsAgain(index, area, after.recordCount);
  closeSpan(kept, true);
  if (paced) paceCompaction(area, journal, kept, cursors, size);
  return true;
}

Wiped wipeRecords(RecordArea area, Journal journal, AreaCompanions kept, std::string_view prefix,
                  const HandleCursors& cursors) {
  Wiped wiped;
  if (!recordsCoverUsedArea(area, readUsedArea(area))) {
    wiped.whole = false;
    return wiped;
  }
  // The removed record's place is where the walk goes on: a packed area has
  // moved what followed it there, a spaced one left a hole there, or ended.
  uint32_t from = firstRecordOf(area);
  for (;;) {
    const UsedArea used = readUsedArea(area);
    FoundRecord found;
    bool walkedWholeArea = false;
    const FindOutputs outputs{.address = &found.address, .walkedWholeArea = &walkedWholeArea, .lengths = &found.lengths};
    // A removal that ended the used area left it ending at or before `from`.
    if (findRecord(area, used, prefix, KeyMatch::Prefix, outputs, std::min(from, used.end)) == FindResult::NotFound) {
      // A walk that stopped short of the end met bytes changed by someone
      // else.
      wiped.whole = walkedWholeArea;
      break;
    }
    if (!removeRecord(area, journal, kept, used, found, cursors, false)) {
      wiped.whole = false;
      break;
    }
    ++wiped.removed;
    from = static_cast<uint32_t>(found.address - area.base);
  }
  paceCompaction(area, journal, kept, cursors, 0);
  return wiped;
}

}  // namespace zelvik
