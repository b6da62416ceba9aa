// How a change of the area by a handle keeps that handle's cursors
// (store/format/enumeration.h) on their records. A cursor names an address
// and the position of the first record at or after it. Only a cursor set
// under the count of moves before the change follows it, and is then set
// under the count after it; one that another handle's change already made
// stale stays so. Addresses are compared as integers: a stale cursor need not
// point into the area at all.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/changes/change_span.h"
#include "store/format/enumeration.h"

namespace zelvik::cursor_moves {

inline bool behind(const EnumCursor& cursor, const uint8_t* place) {
  return cursor.record != nullptr && reinterpret_cast<uintptr_t>(cursor.record) > reinterpret_cast<uintptr_t>(place);
}

// Calls follow(cursor) for each cursor that was current before the change,
// and sets it current after it.
template <typename Follow>
void forCurrent(const HandleCursors& cursors, MovesStep step, Follow follow) {
  for (EnumCursor* cursor : cursors.both()) {
    if (cursor->moves != step.before) continue;
    follow(*cursor);
    cursor->moves = step.after;
  }
}

// The bytes behind the changed record at `changed` moved by `byteShift` and
// their positions by `indexShift` (a packed area's change). A cursor at the
// changed record itself still addresses the record that now stands there.
inline void followShift(const HandleCursors& cursors, MovesStep step, const uint8_t* changed, ptrdiff_t byteShift,
                        int32_t indexShift) {
  forCurrent(cursors, step, [&](EnumCursor& cursor) {
    if (!behind(cursor, changed)) return;
    cursor.record += byteShift;
    cursor.index += indexShift;
  });
}

// The record at `gone` left its place (a hole now, or the end): the records
// behind it keep their addresses and come one position earlier. A cursor at
// the place itself now names the record that follows it, at its position.
inline void followRemoval(const HandleCursors& cursors, MovesStep step, const uint8_t* gone) {
  forCurrent(cursors, step, [&](EnumCursor& cursor) {
    if (behind(cursor, gone)) --cursor.index;
  });
}

// Whatever lay from `from` up to `to` now lies `shift` bytes further on (a
// compaction slid records down, or a hole was taken into the one before it):
// a cursor there follows, keeping its position.
inline void followSlide(const HandleCursors& cursors, MovesStep step, const uint8_t* from, const uint8_t* to,
                        ptrdiff_t shift) {
  forCurrent(cursors, step, [&](EnumCursor& cursor) {
    const auto at = reinterpret_cast<uintptr_t>(cursor.record);
    if (cursor.record != nullptr && at >= reinterpret_cast<uintptr_t>(from) && at < reinterpret_cast<uintptr_t>(to)) {
      cursor.record += shift;
    }
  });
}

// The used area now ends at `end`, short of where it did: a cursor behind
// that end would be trusted again once appends reach past it, at a place
// that is no longer the start of a record, and is forgotten.
inline void forgetBeyond(const HandleCursors& cursors, const uint8_t* end) {
  for (EnumCursor* cursor : cursors.both()) {
    if (behind(*cursor, end)) *cursor = {};
  }
}

// Nothing the cursors point at moved (or what did lies where no cursor can
// be trusted): they stay, set under the count after the change.
inline void keep(const HandleCursors& cursors, MovesStep step) {
  forCurrent(cursors, step, [](EnumCursor&) {});
}

}  // namespace zelvik::cursor_moves
