// Positional enumeration: the walk over a channel's records from a handle's
// cursor to the record at a position. It runs under the channel's data lock,
// or without it in a read that checks the channel's sequence word around it:
// it is safe on bytes that change under it.
//
// The pairs are in the order of their records in the area. A packed area
// keeps the order in which keys were first stored; in a spaced area a pair
// stored with a value of another size, or stored anew, goes to the end, and
// a pair that is not changed keeps its place relative to the others that
// are not changed (the compaction slides records down, in order).
#pragma once

#include <array>
#include <cstdint>

#include "store/format/record_area.h"

namespace zelvik {

// A position cache of one handle: the address of a record or hole in this
// process's view, the position of the first record at or after it, and the
// area's count of moves it was set under; null when the cache holds nothing.
struct EnumCursor {
  uint8_t* record = nullptr;
  int32_t index = -1;
  uint32_t moves = 0;
};

// The calling handle's two cursors, which its own changes keep pointing at
// the same records. Where the handle keeps them apart, they are fetched only
// when a change moves a record (most changes, a value of the same size or a
// new pair, move none, and fetching them costs): `fetch` fills the two the
// first time a change asks, and `fetched` says that it did, so that the
// owner puts them back.
class HandleCursors {
 public:
  using Fetch = void (*)(void* from, EnumCursor& key, EnumCursor& value);

  // Cursors that are there already.
  HandleCursors(EnumCursor& key, EnumCursor& value) : both_{&key, &value} {}
  HandleCursors(EnumCursor& key, EnumCursor& value, Fetch fetch, void* from, bool& fetched)
      : both_{&key, &value}, fetch_(fetch), from_(from), fetched_(&fetched) {}

  // The key cursor and the value cursor, fetched first when they are not yet.
  const std::array<EnumCursor*, 2>& both() const {
    if (fetched_ != nullptr && !*fetched_) {
      fetch_(from_, *both_[0], *both_[1]);
      *fetched_ = true;
    }
    return both_;
  }

 private:
  std::array<EnumCursor*, 2> both_;
  Fetch fetch_ = nullptr;
  void* from_ = nullptr;
  bool* fetched_ = nullptr;
};

// The record at `position`, which the walk reached from the cursor when the
// cursor was set under the area's count of moves as `used` read it and still
// points at a consistent record or hole inside the used area, else from the
// first record; the cursor is left just past it and the holes
// that follow it. Null when the records run out (recordCount as `used` holds
// it) or end at an entry whose lengths run past the used area before
// `position`; the cursor then stays where the walk stopped. `lengths` are the
// record's lengths as the walk read and checked them: the only ones to work
// with.
const uint8_t* recordAtPosition(RecordArea area, const UsedArea& used, EnumCursor& cursor, int32_t position,
                                RecordLengths& lengths);

}  // namespace zelvik
