// The span of one change of a channel's records by a handle, under the data
// lock: the sequence word is odd from its start to its end, so that a read
// that took no lock and overlapped any of it knows to throw away what it
// read, and the handle's cursors are one local copy that the change moves
// and that goes back at the end. A change cut short by a fault or a death
// never reaches its end: the data lock's keeper then makes the word even
// again once it has put the area and the index right
// (channels/change_journal.h).
//
// Both are plain functions rather than a scoped object, since a change runs
// inside a fault guard, whose jump skips destructors.
#pragma once

#include <atomic>
#include <cstdint>

#include "channels/channel_handle.h"

namespace zelvik {

namespace sequence {

// Makes the word odd (it stays odd when a writer that died left it so) and
// orders every write that follows after that store, for any reader that
// sees one of them.
inline void open(std::atomic<uint32_t>* word) {
  if (word == nullptr) return;
  const uint32_t now = word->load(std::memory_order_relaxed);
  if ((now & 1) == 0) word->store(now + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
}

// Makes the word even again, after every write of the span.
inline void close(std::atomic<uint32_t>* word) {
  if (word == nullptr) return;
  const uint32_t now = word->load(std::memory_order_relaxed);
  word->store((now | 1) + 1, std::memory_order_release);
}

}  // namespace sequence

struct ChangeCursors {
  EnumCursor key;
  EnumCursor value;
  HandleCursors moved() { return {key, value}; }
};

inline ChangeCursors beginChange(ChannelHandle& handle) REQUIRES(handle.dataLock) {
  sequence::open(handle.sequence);
  return {handle.keyCursor.load(handle.area), handle.valueCursor.load(handle.area)};
}

inline void endChange(ChannelHandle& handle, const ChangeCursors& cursors) REQUIRES(handle.dataLock) {
  handle.keyCursor.store(handle.area, cursors.key);
  handle.valueCursor.store(handle.area, cursors.value);
  sequence::close(handle.sequence);
}

}  // namespace zelvik
