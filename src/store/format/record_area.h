// Reading a RecordArea (its byte layout is in record_header.h) safely: the
// header words as one checked reading, and the one walk over its records and
// holes that every reader of the area shares.
//
// Whatever the header and lengths in the bytes say (a stray write into the
// memory can leave anything), nothing here reads outside the region it is
// given: the used area is never taken to run past the region, and a walk
// stops at the first entry whose lengths run past the used area. The bytes
// may even change while a walk runs (a reader that takes no lock, or a
// process that writes the area without the lock): every header word and
// every pair of lengths is read once into a local, checked against the
// region there, and only the checked local is used afterwards, so no
// interleaving of such writes carries a read outside the region or makes a
// walk go on without end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "store/format/record_header.h"

namespace zelvik {

// The area's header words, each read once, and what they say about the
// region. Whoever works on the area reads them once, here, and works on this
// copy alone.
struct UsedArea {
  AreaWords words;  // as read
  uint32_t moves = 0;
  // firstRecord + usedBytes, held inside the region: a negative usedBytes
  // reads as an empty area, one that runs past the region as an area that
  // ends with it.
  uint32_t end = 0;
  // Whether the words can be true of an area of this region: usedBytes from
  // 0 to the room behind the header, recordCount from 0 to the records of at
  // least 20 bytes that usedBytes holds beside freedBytes, and 0 only when
  // usedBytes is; freedBytes 0 exactly when passHole is, passHole inside the
  // used area, and restartHole 0 or before passHole.
  bool plausible = false;
};

// The bytes behind the header that records can use.
inline uint32_t roomOf(RecordArea area) {
  const uint32_t first = firstRecordOf(area);
  return area.regionSize > first ? area.regionSize - first : 0;
}

// Inline: every call reads the words, most of them on an export's path.
[[gnu::always_inline]] inline UsedArea readUsedArea(RecordArea area) {
  UsedArea used;
  used.words = loadAreaWords(area);
  if (area.regionSize >= firstRecordOf(area)) used.moves = loadMoves(area);
  const uint32_t first = firstRecordOf(area);
  const int64_t usedBytes = used.words.usedBytes;
  const int64_t count = used.words.recordCount;
  const uint64_t room = roomOf(area);
  const uint64_t freed = used.words.freedBytes;
  used.end = first;
  if (usedBytes > 0) used.end = static_cast<uint32_t>(std::min<uint64_t>(first + uint64_t(usedBytes), area.regionSize));
  const uint64_t passHole = used.words.passHole;
  const uint64_t restartHole = used.words.restartHole;
  const bool holesPlausible = freed == 0 ? passHole == 0 && restartHole == 0
                                         : passHole >= first && passHole < used.end &&
                                               (restartHole == 0 || (restartHole >= first && restartHole < passHole));
  used.plausible = area.regionSize >= first && usedBytes >= 0 && uint64_t(usedBytes) <= room && count >= 0 &&
                   count * layout::kRecordOverhead + freed <= uint64_t(usedBytes) && (count > 0 || usedBytes == 0) &&
                   holesPlausible;
  return used;
}


// The bytes behind the used area, where a record can be written at once.
inline uint64_t tailOf(RecordArea area, const UsedArea& used) {
  return roomOf(area) - (used.end - uint64_t{firstRecordOf(area)});
}

// The bytes that the records do not hold: the tail behind the used area and
// the holes inside it, which a compaction gives back. What a new pair can use.
uint64_t spaceForPairs(RecordArea area, const UsedArea& used);

// The lengths of the record or hole that begins at `offset`, when all of it
// (header, key, value and stamp) lies before `end`; nothing when the bytes
// before `end` cannot hold it.
inline std::optional<RecordLengths> wholeRecordAt(RecordArea area, uint32_t offset, uint32_t end) {
  if (uint64_t{offset} + layout::kKeyBytes > end) return std::nullopt;
  const RecordLengths lengths = loadLengths(area.base + offset);
  if (uint64_t{offset} + lengths.recordSize() > end) return std::nullopt;
  return lengths;
}

// One entry of the area, as a walk read and checked it.
struct AreaEntry {
  uint8_t* bytes = nullptr;
  uint32_t offset = 0;
  RecordLengths lengths;  // the ones to work with, never lengths read from the bytes again
  bool hole = false;

  uint32_t size() const { return static_cast<uint32_t>(lengths.recordSize()); }
  std::string_view key() const { return {reinterpret_cast<const char*>(bytes + layout::kKeyBytes), lengths.key}; }
  std::string_view value() const {
    return {reinterpret_cast<const char*>(bytes + lengths.valueOffset()), lengths.value};
  }
};

// The walk over the entries of an area from `from` up to `end`, a record at a
// time and over holes alike; holes are told apart only in a spaced area. It
// stops at `end`, or before the first entry that does not lie whole before it
// (the trace of an unfinished change, or damage): reachedEnd() tells which.
//
// Records side by side mostly have one size, and a branch that confirms the
// size of the entry before lets the processor start on the next header
// before this one's lengths have arrived: the walk is no longer one chain of
// dependent loads. The empty asm keeps the compiler from folding the
// confirmed guess back into the loaded size, which would make the chain
// whole again.
class RecordWalk {
 public:
  RecordWalk(RecordArea area, uint32_t from, uint32_t end)
      : base_(area.base), offset_(from), end_(end), spaced_(area.format == AreaFormat::spaced) {}
  // From the first record to the end of the used area.
  RecordWalk(RecordArea area, const UsedArea& used) : RecordWalk(area, firstRecordOf(area), used.end) {}

  // The next entry, or nothing when the walk has stopped.
  [[gnu::always_inline]] std::optional<AreaEntry> next() {
    if (size_t{offset_} + layout::kKeyBytes > end_) return std::nullopt;
    uint8_t* bytes = base_ + offset_;
    const RecordLengths lengths = loadLengths(bytes);
    const uint64_t size = lengths.recordSize();
    if (offset_ + size > end_) return std::nullopt;
    const AreaEntry entry{bytes, offset_, lengths, spaced_ && isHole(bytes, lengths)};
    offset_ += static_cast<uint32_t>(stepPast(static_cast<size_t>(size)));
    return entry;
  }

  // The next record, passing over holes.
  [[gnu::always_inline]] std::optional<AreaEntry> nextRecord() {
    std::optional<AreaEntry> entry;
    do entry = next();
    while (entry && entry->hole);
    return entry;
  }

  // Where the walk stands: just past the last entry it gave.
  uint32_t offset() const { return offset_; }
  bool reachedEnd() const { return offset_ == end_; }

 private:
  size_t stepPast(size_t size) {
    if (size != stride_) {
      stride_ = size;
      asm volatile("" : "+r"(stride_));
    }
    return stride_;
  }

  uint8_t* base_;
  uint32_t offset_;
  uint32_t end_;
  bool spaced_;
  size_t stride_ = 0;
};

// Whether the entries from the first record are whole, end exactly at the
// end of the used area, and hold recordCount records and holes of freedBytes
// bytes, with a hole at passHole and the first of them at restartHole (at
// passHole when restartHole is 0), the header words plausible: the area that
// a walk can trust from start to end.
bool recordsCoverUsedArea(RecordArea area, const UsedArea& used);

}  // namespace zelvik
