// The handle's cursors during one change of a channel's records by the
// handle, under the data lock: one local copy that the change moves and that
// goes back at the end, so that a read without the lock on another thread of
// the handle never sees half of a cursor (channels/shared_cursor.h). Plain
// functions rather than a scoped object, since a change runs inside a fault
// guard, whose jump skips destructors; a change cut short leaves the cursors
// as they were, which the header check of the next walk catches.
#pragma once

#include "channels/channel_handle.h"

namespace zelvik {

struct ChangeCursors {
  EnumCursor key;
  EnumCursor value;
  EnumCursor keyBefore;
  EnumCursor valueBefore;
  HandleCursors moved() { return {key, value}; }
};

inline ChangeCursors beginChange(ChannelHandle& handle) REQUIRES(handle.dataLock) {
  const EnumCursor key = handle.keyCursor.load(handle.area);
  const EnumCursor value = handle.valueCursor.load(handle.area);
  return {key, value, key, value};
}

// A cursor goes back only when the change moved it: most changes (a value of
// the same size, an append) move none, and a store is a locked instruction.
inline void endChange(ChannelHandle& handle, const ChangeCursors& cursors) REQUIRES(handle.dataLock) {
  const auto same = [](const EnumCursor& a, const EnumCursor& b) {
    return a.record == b.record && a.index == b.index && a.moves == b.moves;
  };
  if (!same(cursors.key, cursors.keyBefore)) handle.keyCursor.store(handle.area, cursors.key);
  if (!same(cursors.value, cursors.valueBefore)) handle.valueCursor.store(handle.area, cursors.value);
}

}  // namespace zelvik
