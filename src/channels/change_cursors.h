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

// The cursors are fetched from the handle only when the change asks for them
// (store/format/enumeration.h's HandleCursors), and a cursor goes back only
// when the change moved it: most changes (a value of the same size, an
// append) move none, and putting one back is a locked instruction.
struct ChangeCursors {
  ChannelHandle* handle;
  bool fetched = false;
  EnumCursor key;
  EnumCursor value;
  EnumCursor keyBefore;
  EnumCursor valueBefore;

  HandleCursors moved() { return {key, value, &ChangeCursors::fetch, this, fetched}; }

  static void fetch(void* from, EnumCursor& key, EnumCursor& value) NO_THREAD_SAFETY_ANALYSIS {
    auto* cursors = static_cast<ChangeCursors*>(from);
    ChannelHandle& handle = *cursors->handle;
    key = cursors->keyBefore = handle.keyCursor.load(handle.area);
    value = cursors->valueBefore = handle.valueCursor.load(handle.area);
  }
};

inline ChangeCursors beginChange(ChannelHandle& handle) REQUIRES(handle.dataLock) {
  return {&handle, false, {}, {}, {}, {}};
}

inline void endChange(ChannelHandle& handle, const ChangeCursors& cursors) REQUIRES(handle.dataLock) {
  if (!cursors.fetched) return;
  const auto same = [](const EnumCursor& a, const EnumCursor& b) {
    return a.record == b.record && a.index == b.index && a.moves == b.moves;
  };
  if (!same(cursors.key, cursors.keyBefore)) handle.keyCursor.store(handle.area, cursors.key);
  if (!same(cursors.value, cursors.valueBefore)) handle.valueCursor.store(handle.area, cursors.value);
}

}  // namespace zelvik
