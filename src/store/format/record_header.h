// The fields of a RecordArea, named and read or written in place. Every
// process that maps a channel reads these bytes, so they are the one
// definition of the format. An area is laid out in one of two ways:
//
//   packed (the layout other programs share on Windows): an 8-byte header,
//     [0] usedBytes [4] recordCount, then the records back to back from
//     offset 8. A record that changes size, or goes, moves what follows it.
//   spaced (Linux, whose bytes are this library's alone): a 24-byte header,
//     [0] usedBytes [4] recordCount [8] freedBytes [12] passHole
//     [16] restartHole [20] moves, then from offset 24 records and holes back
//     to back. A change touches its own
//     record only: a record of another size is written anew at the end and
//     its old place becomes a hole, a removed record becomes a hole, and the
//     compaction (store/changes/compaction.h) slides records down over the
//     holes a bounded step at a time. freedBytes is the bytes that the holes
//     cover. passHole is the hole at which the compaction's pass goes on,
//     from which it slides the records behind it to the end; a hole made
//     before it is left for the next pass, and restartHole is the first of
//     those, where the next pass starts (0 when there is none). Without a
//     restartHole, passHole is the first hole; both are 0 without holes.
//     moves counts the changes that moved a record or changed its position,
//     bumped before the first write of each: a handle's cursor holds the count
//     it was set under, and is not trusted once another handle moved a
//     record (records of one size side by side cannot tell it by their bytes,
//     as a packed area's can, where a removal moves what follows).
//
//   record: [0] checkProduct = keyLength * valueLength (low 32 bits)
//           [4] checkSum     = keyLength + valueLength (32 bits)
//           [8] keyLength   [12] valueLength   [16] key bytes, value bytes,
//           then a 4-byte stamp: the tick count of the record's last store
//   hole:   shaped as a record of an empty key whose checkProduct is the hole
//           mark, which no record of an empty key has (its product is 0): its
//           checkSum and valueLength say how far its zeroed body runs, so a
//           walk steps over records and holes alike, by the same sum.
//
// usedBytes counts the bytes of records and holes from the first record on;
// recordCount counts records alone. Every integer is 32-bit little-endian
// and may lie at any address. These helpers know where fields are and
// nothing about bounds: whoever calls them has made sure that the bytes they
// touch lie inside the region.
#pragma once

#include <cstdint>
#include <string_view>

#include "util/little_endian.h"

namespace zelvik {

enum class AreaFormat : uint8_t { packed, spaced };

// A view of one channel's shared memory in this process, and how its bytes
// are laid out. The region holds at least the area header of its format.
struct RecordArea {
  uint8_t* base = nullptr;
  uint32_t regionSize = 0;
  AreaFormat format = AreaFormat::packed;
};

namespace layout {
constexpr uint32_t kUsedBytes = 0;
constexpr uint32_t kRecordCount = 4;
constexpr uint32_t kFreedBytes = 8;  // spaced only
constexpr uint32_t kPassHole = 12;     // spaced only
constexpr uint32_t kRestartHole = 16;  // spaced only
constexpr uint32_t kMoves = 20;        // spaced only
constexpr uint32_t kPackedHeader = 8;
constexpr uint32_t kSpacedHeader = 24;

constexpr uint32_t kCheckProduct = 0;
constexpr uint32_t kCheckSum = 4;
constexpr uint32_t kKeyLength = 8;
constexpr uint32_t kValueLength = 12;
constexpr uint32_t kKeyBytes = 16;
constexpr uint32_t kStampBytes = 4;
constexpr uint32_t kRecordOverhead = kKeyBytes + kStampBytes;

// Not a small number, so that stray bytes seldom read as a hole.
constexpr uint32_t kHoleMark = 0x454C4F48;  // "HOLE"
}  // namespace layout

// Where the first record of an area of this format lies: the header's size.
constexpr uint32_t firstRecordOf(AreaFormat format) {
  return format == AreaFormat::spaced ? layout::kSpacedHeader : layout::kPackedHeader;
}
constexpr uint32_t firstRecordOf(RecordArea area) { return firstRecordOf(area.format); }

// The area's header words. A packed area has the first two alone, and its
// hole words read as 0.
struct AreaWords {
  int32_t usedBytes = 0;
  int32_t recordCount = 0;
  uint32_t freedBytes = 0;
  uint32_t passHole = 0;
  uint32_t restartHole = 0;

  friend bool operator==(const AreaWords&, const AreaWords&) = default;
};

inline int32_t loadUsedBytes(const uint8_t* area) { return loadI32(area + layout::kUsedBytes); }
inline int32_t loadRecordCount(const uint8_t* area) { return loadI32(area + layout::kRecordCount); }
inline void storeUsedBytes(uint8_t* area, int32_t used) { storeI32(area + layout::kUsedBytes, used); }
inline void storeRecordCount(uint8_t* area, int32_t count) { storeI32(area + layout::kRecordCount, count); }

inline AreaWords loadAreaWords(RecordArea area) {
  AreaWords words{loadUsedBytes(area.base), loadRecordCount(area.base)};
  if (area.format == AreaFormat::spaced) {
    words.freedBytes = loadU32(area.base + layout::kFreedBytes);
    words.passHole = loadU32(area.base + layout::kPassHole);
    words.restartHole = loadU32(area.base + layout::kRestartHole);
  }
  return words;
}

// The count of changes that moved records; always 0 in a packed area.
inline uint32_t loadMoves(RecordArea area) {
  return area.format == AreaFormat::spaced ? loadU32(area.base + layout::kMoves) : 0;
}

// A record's two lengths, which alone fix where its value and stamp lie and
// where the next record begins. Offsets are 64-bit so that the lengths a
// damaged header holds cannot wrap around into a plausible small size.
struct RecordLengths {
  uint32_t key = 0;
  uint32_t value = 0;

  uint64_t valueOffset() const { return uint64_t{layout::kKeyBytes} + key; }
  uint64_t stampOffset() const { return valueOffset() + value; }
  uint64_t recordSize() const { return stampOffset() + layout::kStampBytes; }
};

// The value bytes of the record at `record` with `lengths`, which a search
// has checked lie within the used area.
inline std::string_view valueAt(const uint8_t* record, RecordLengths lengths) {
  return {reinterpret_cast<const char*>(record + lengths.valueOffset()), lengths.value};
}

inline RecordLengths loadLengths(const uint8_t* record) {
  return {loadU32(record + layout::kKeyLength), loadU32(record + layout::kValueLength)};
}

// Writes the whole 16-byte header: both check words and both lengths.
inline void storeHeader(uint8_t* record, RecordLengths lengths) {
  storeU32(record + layout::kCheckProduct, lengths.key * lengths.value);
  storeU32(record + layout::kCheckSum, lengths.key + lengths.value);
  storeU32(record + layout::kKeyLength, lengths.key);
  storeU32(record + layout::kValueLength, lengths.value);
}

// The lengths that a hole of `bytes` bytes (20 or more) carries in its header.
constexpr RecordLengths holeLengths(uint32_t bytes) { return {0, bytes - layout::kRecordOverhead}; }

// Writes the header of a hole of `bytes` bytes.
inline void storeHoleHeader(uint8_t* hole, uint32_t bytes) {
  const RecordLengths lengths = holeLengths(bytes);
  storeU32(hole + layout::kCheckProduct, layout::kHoleMark);
  storeU32(hole + layout::kCheckSum, lengths.value);
  storeU32(hole + layout::kKeyLength, 0);
  storeU32(hole + layout::kValueLength, lengths.value);
}

// Whether the record's check words agree with `lengths`, the lengths its
// reader took from it once, in wrapping 32-bit arithmetic: how a remembered
// address is recognised as still holding the start of a record.
inline bool checkWordsAgree(const uint8_t* record, RecordLengths lengths) {
  return loadU32(record + layout::kCheckProduct) == lengths.key * lengths.value &&
         loadU32(record + layout::kCheckSum) == lengths.key + lengths.value;
}

// Whether the header with these lengths is a hole's: an empty key, and the
// hole mark where a record's product would be. Only a spaced area has holes.
inline bool isHole(const uint8_t* header, RecordLengths lengths) {
  return lengths.key == 0 && loadU32(header + layout::kCheckProduct) == layout::kHoleMark;
}

// Whether the header's check words agree with `lengths`, as a record's or as
// a hole's, whichever it is.
inline bool entryWordsAgree(const uint8_t* header, RecordLengths lengths) {
  if (lengths.key == 0 && loadU32(header + layout::kCheckProduct) == layout::kHoleMark) {
    return loadU32(header + layout::kCheckSum) == lengths.value;
  }
  return checkWordsAgree(header, lengths);
}

inline uint32_t loadStamp(const uint8_t* record, RecordLengths lengths) {
  return loadU32(record + lengths.stampOffset());
}
inline void storeStamp(uint8_t* record, RecordLengths lengths, uint32_t tick) {
  storeU32(record + lengths.stampOffset(), tick);
}

}  // namespace zelvik
