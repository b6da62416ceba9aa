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
  HandleCursors moved() { return {key, value}; }
};

inline ChangeCursors beginChange(ChannelHandle& handle) REQUIRES(handle.dataLock) {
  return {handle.keyCursor.load(handle.area), handle.valueCursor.load(handle.area)};
}

inline void endChange(ChannelHandle& handle, const ChangeCursors& cursors) REQUIRES(handle.dataLock) {
  handle.keyCursor.store(handle.area, cursors.key);
  handle.valueCursor.store(handle.area, cursors.value);
}

}  // namespace zelvik
