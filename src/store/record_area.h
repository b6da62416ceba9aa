// The byte layout of a channel's RecordArea and the three primitives that
// search and change it. They take no lock: every caller holds the channel's
// data lock around them. Whatever the header and lengths in the bytes say (a
// writer that died mid-move can leave anything), no primitive reads or writes
// outside the region it is given.
//
// Layout, every integer 32-bit little-endian, no gaps, no alignment:
//   area:   [0] usedBytes  [4] recordCount  [8] records back to back
//   record: [0] checkProduct = keyLength * valueLength (low 32 bits)
//           [4] checkSum     = keyLength + valueLength
//           [8] keyLength   [12] valueLength  [16] key bytes, value bytes
//           then a 4-byte stamp: the tick count of the last store
#pragma once

#include <cstdint>
#include <string_view>

namespace zelvik {

namespace layout {
constexpr uint32_t kUsedBytes = 0;
constexpr uint32_t kRecordCount = 4;
constexpr uint32_t kFirstRecord = 8;
constexpr uint32_t kCheckProduct = 0;
constexpr uint32_t kCheckSum = 4;
constexpr uint32_t kKeyLength = 8;
constexpr uint32_t kValueLength = 12;
constexpr uint32_t kKeyBytes = 16;
constexpr uint32_t kRecordOverhead = 20;  // header and stamp
}  // namespace layout

// A view of one channel's shared memory in this process.
struct RecordArea {
  uint8_t* base = nullptr;
  uint32_t regionSize = 0;
};

// A position cache of one handle: the address of the record at `index` in
// this process's view, or null.
struct EnumCursor {
  uint8_t* record = nullptr;
  int32_t index = -1;
};

// The calling handle's two cursors, which store and remove keep pointing at
// the same positions.
struct HandleCursors {
  EnumCursor& key;
  EnumCursor& value;
};

enum class KeyMatch { Exact, Prefix };

// What a search may hand back; null members are not wanted.
struct FindOutputs {
  uint8_t** address = nullptr;
  int32_t* position = nullptr;
  uint32_t* stamp = nullptr;
  char** valueCopy = nullptr;  // a new malloc'd copy with a NUL, owned by the caller
};

enum class FindResult { NotFound, Found, OutOfMemory };

// Visits the records from position 0 and answers the first whose key equals
// `key` (Exact) or begins with it (Prefix). Outputs are written only when a
// record is found; OutOfMemory means the value copy could not be made and
// nothing was written.
FindResult findRecord(RecordArea area, std::string_view key, KeyMatch match, const FindOutputs& outputs);

enum class StoreResult { Stored, DoesNotFit };

// Replaces the record of `key` in place (one block move of what follows when
// the size changes) or appends a new one, stamped with the current tick
// count. A pair that would carry 8 + usedBytes past the region writes nothing
// and leaves the area exactly as it was.
StoreResult storeRecord(RecordArea area, std::string_view key, std::string_view value, HandleCursors cursors);

// Removes the record that findRecord gave at `address` and `position` within
// the same hold of the data lock, moving what follows down and zeroing the
// freed tail.
void removeRecord(RecordArea area, uint8_t* address, int32_t position, HandleCursors cursors);

}  // namespace zelvik
