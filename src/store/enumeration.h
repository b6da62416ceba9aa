// Positional enumeration: the walk over a channel's records from a handle's
// cursor to the record at a position. It runs under the channel's data lock,
// or without it in a read that checks the channel's sequence word around it:
// it is safe on bytes that change under it.
#pragma once

#include <cstdint>

#include "store/record_area.h"

namespace zelvik {

// The record at `position`, which the walk reached from the cursor when the
// cursor still points at a consistent header inside the used area, else from
// the first record; the cursor is left just past it. Null when the records
// run out (recordCount as `used` holds it) or end at a record whose lengths
// run past the used area before `position`; the cursor then stays where the
// walk stopped. `lengths` are the record's lengths as the walk read and
// checked them: the only ones to work with.
const uint8_t* recordAtPosition(RecordArea area, const UsedArea& used, EnumCursor& cursor, int32_t position,
                                RecordLengths& lengths);

}  // namespace zelvik
