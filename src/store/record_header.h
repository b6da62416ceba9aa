// The fields of a RecordArea, named and read or written in place. Every
// process that maps a channel reads these bytes, so they are the one
// definition of the format:
//
//   area:   [0] usedBytes   [4] recordCount   [8] records back to back
//   record: [0] checkProduct = keyLength * valueLength (low 32 bits)
//           [4] checkSum     = keyLength + valueLength (32 bits)
//           [8] keyLength   [12] valueLength   [16] key bytes, value bytes,
//           then a 4-byte stamp: the tick count of the record's last store
//
// Every integer is 32-bit little-endian and may lie at any address. These
// helpers know where fields are and nothing about bounds: whoever calls them
// has made sure that the bytes they touch lie inside the region.
#pragma once

#include <cstdint>

#include "util/little_endian.h"

namespace zelvik {

// A view of one channel's shared memory in this process. The region holds at
// least the 8-byte area header.
struct RecordArea {
  uint8_t* base = nullptr;
  uint32_t regionSize = 0;
};

namespace layout {
constexpr uint32_t kUsedBytes = 0;
constexpr uint32_t kRecordCount = 4;
constexpr uint32_t kFirstRecord = 8;

constexpr uint32_t kCheckProduct = 0;
constexpr uint32_t kCheckSum = 4;
constexpr uint32_t kKeyLength = 8;
constexpr uint32_t kValueLength = 12;
constexpr uint32_t kKeyBytes = 16;
constexpr uint32_t kStampBytes = 4;
constexpr uint32_t kRecordOverhead = kKeyBytes + kStampBytes;
}  // namespace layout

inline int32_t loadUsedBytes(const uint8_t* area) { return loadI32(area + layout::kUsedBytes); }
inline void storeUsedBytes(uint8_t* area, int32_t used) { storeI32(area + layout::kUsedBytes, used); }
inline int32_t loadRecordCount(const uint8_t* area) { return loadI32(area + layout::kRecordCount); }
inline void storeRecordCount(uint8_t* area, int32_t count) { storeI32(area + layout::kRecordCount, count); }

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

// Whether the record's check words agree with `lengths`, the lengths its
// reader took from it once, in wrapping 32-bit arithmetic: how a remembered
// address is recognised as still holding the start of a record.
inline bool checkWordsAgree(const uint8_t* record, RecordLengths lengths) {
  return loadU32(record + layout::kCheckProduct) == lengths.key * lengths.value &&
         loadU32(record + layout::kCheckSum) == lengths.key + lengths.value;
}

inline uint32_t loadStamp(const uint8_t* record, RecordLengths lengths) {
  return loadU32(record + lengths.stampOffset());
}
inline void storeStamp(uint8_t* record, RecordLengths lengths, uint32_t tick) {
  storeU32(record + lengths.stampOffset(), tick);
}

}  // namespace zelvik
