// Positional enumeration: the walk over a channel's records from a handle's
// cursor, and the visitors that copy out the key or the value at a position.
// Everything here runs under the channel's data lock.
#pragma once

#include <cstdint>

#include "store/record_area.h"

namespace zelvik {

// One request of cacheKeyA or cacheValueA.
struct EnumRequest {
  int32_t position;
  char* copy = nullptr;      // set by the visitor at `position`
  bool outOfMemory = false;  // the visitor reached `position` but could not copy
};

// Returns non-zero to go on, 0 to stop. `lengths` are the record's lengths as
// the walk read and checked them: the visitor reads no others.
using RecordVisitor = int32_t (*)(const uint8_t* record, RecordLengths lengths, int32_t position,
                                  EnumRequest& request);

// Walks from the cursor when it still points at a consistent header inside
// the used area, else from the first record, and calls the visitor on each
// record until it stops or the records run out (recordCount as `used` holds
// it); the cursor advances past each visited record. The walk ends early at a
// record whose lengths run past the used area, so it never reads outside the
// region.
void walkRecords(RecordArea area, const UsedArea& used, EnumCursor& cursor, RecordVisitor visitor,
                 EnumRequest& request);

int32_t copyKeyAt(const uint8_t* record, RecordLengths lengths, int32_t position, EnumRequest& request);
int32_t copyValueAt(const uint8_t* record, RecordLengths lengths, int32_t position, EnumRequest& request);

}  // namespace zelvik
