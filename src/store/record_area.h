// The three primitives that search and change a channel's RecordArea (its
// byte layout is in record_header.h), and the bounded record access that
// every reader of the area shares. They take no lock: every caller holds the
// channel's data lock around them, from the search that precedes a store or
// a removal until that change is made.
//
// Whatever the header and lengths in the bytes say (a stray write into the
// memory can leave anything), no primitive reads or writes outside the
// region it is given: the used area is never taken to run past the region,
// and a search stops at the first record whose lengths run past the used
// area.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "store/journal.h"
#include "store/record_header.h"

namespace zelvik {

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

// The offset at which the used area ends: 8 + usedBytes, held inside the
// region. A negative usedBytes reads as an empty area, one that runs past the
// region as an area that ends with it.
uint32_t usedAreaEnd(RecordArea area);

// The lengths of the record that begins at `offset`, when all of it (header,
// key, value and stamp) lies before `end`; nothing when the bytes before `end`
// cannot hold it.
std::optional<RecordLengths> wholeRecordAt(RecordArea area, uint32_t offset, uint32_t end);

enum class KeyMatch { Exact, Prefix };

// What a search may hand back; null members are not wanted.
struct FindOutputs {
  uint8_t** address = nullptr;
  int32_t* position = nullptr;
  uint32_t* stamp = nullptr;
  char** valueCopy = nullptr;  // a new malloc'd copy with a NUL, owned by the caller
  // Written when no record is found: whether the search walked all
  // recordCount records to the very end of the used area, so that the key is
  // surely absent (false when damage stopped it short, or the count and the
  // used bytes disagree).
  bool* walkedWholeArea = nullptr;
};

enum class FindResult { NotFound, Found, OutOfMemory };

// Visits the records from position 0 and answers the first whose key equals
// `key` (Exact) or begins with it (Prefix). Outputs are written only when a
// record is found, walkedWholeArea only when none is; OutOfMemory means the
// value copy could not be made and nothing was written.
FindResult findRecord(RecordArea area, std::string_view key, KeyMatch match, const FindOutputs& outputs);

enum class StoreResult { Stored, DoesNotFit, Damaged };

// Replaces the record of `key` in place (moving what follows when the size
// changes) or appends a new one, stamped with the current tick count, as one
// change through the journal (store/journal.h), which must be
// journalBytesFor(area.regionSize) long. DoesNotFit and Damaged write nothing
// and leave the area and the journal exactly as they were: DoesNotFit when
// the pair would carry 8 + usedBytes past the region, Damaged when the
// header's usedBytes does not describe a used area inside the region, or when
// the key was not found and the records do not lead to the end of the used
// area: an append then would land behind the damage, where no search reaches
// it, or repeat a key stored there.
StoreResult storeRecord(RecordArea area, Journal journal, std::string_view key, std::string_view value,
                        HandleCursors cursors);

// Removes the record that findRecord gave at `address` and `position` within
// the same hold of the data lock, moving what follows down and zeroing the
// freed tail, as one change through the journal.
void removeRecord(RecordArea area, Journal journal, uint8_t* address, int32_t position, HandleCursors cursors);

}  // namespace zelvik
