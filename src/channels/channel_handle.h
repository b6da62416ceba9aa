// The per-open record behind a zelvik_channel pointer. It belongs to the
// process that opened it; the fields that its threads share are guarded by
// the channel's locks, as each says.
#pragma once

#include <cstdint>
#include <string_view>

#include <atomic>

#include "channels/shared_cursor.h"
#include "frame/errors.h"
#include "frame/named_lock.h"
#include "frame/platform.h"
#include "store/journal/journal.h"
#include "store/index/key_index.h"
#include "store/changes/record_writer.h"
#include "channels/string_pool.h"
#include "zelvik.h"

namespace zelvik {

struct ChannelHandle {
  int32_t slotIndex = -1;       // the channel's registry slot
  LastError lastError;          // last error of calls made with this handle
  // The strings handed out through this handle, under the pool lock, which
  // is always taken last. On Windows it is the named read lock
  // "zelvik_%s_mutex_read", which guards the pools of every handle on the
  // channel as other programs expect; where the channel's objects are our
  // own (platform::kChannelsAreOurOwn) it is a lock of this process, since a
  // pool belongs to one handle.
  StringPool stringPool GUARDED_BY(readLock);
  NamedLock readLock;
  platform::OsHandle mapping = nullptr;         // "zelvik_%s_assoc"
  platform::OsHandle journalMapping = nullptr;  // "zelvik_%s_journal"
  platform::OsHandle indexMapping = nullptr;    // "zelvik_%s_index", where the objects are our own
  // Its keeper completes or drops a change begun in the journal and puts
  // the index and the sequence word right (channels/change_journal.h).
  NamedLock dataLock;  // "zelvik_%s_mutex_assoc"
  // The data lock's sequence word, where the channel's objects are our own:
  // odd while a writer changes the area or the index, so that readers which
  // take no lock can tell (operations/unlocked_read.h). Null on Windows.
  std::atomic<uint32_t>* sequence = nullptr;
  // This process's views of the shared memory and of the journal, fixed when
  // the channel opens. Their bytes are under dataLock, which every search and
  // change of the records holds; cacheCount alone reads the count without it
  // (areaWithoutLock below), and opening and closing set and clear the views while
  // no other thread can reach the handle.
  RecordArea area GUARDED_BY(dataLock);
  Journal journal GUARDED_BY(dataLock);
  // The index of the keys, where the objects are our own; none on Windows.
  KeyIndex index GUARDED_BY(dataLock);
  // How far this handle has had the journal's memory set aside
  // (channels/change_journal.h).
  uint32_t journalReserved GUARDED_BY(dataLock) = 0;
  // The handle's positions in the records, which its changes move (under the
  // data lock) and its positional reads advance (under the data lock, or
  // without it when they check the sequence word): one word each, so that
  // neither ever sees half of the other's.
  SharedCursor keyCursor;
  SharedCursor valueCursor;
  // The name this handle registered, so that it can tell whether its slot is
  // still its own after a removal: a slot that holds another name (or none)
  // belongs to another channel and is never changed through this handle.
  char channelName[64] = {};

  static ChannelHandle* from(zelvik_channel* channel) { return reinterpret_cast<ChannelHandle*>(channel); }
  zelvik_channel* exported() { return reinterpret_cast<zelvik_channel*>(this); }
  // The area and the index, which cacheCount and the reads that check the
  // sequence word read without the lock: the views themselves never change
  // while the handle is open.
  RecordArea areaWithoutLock() const NO_THREAD_SAFETY_ANALYSIS { return area; }
  KeyIndex indexWithoutLock() const NO_THREAD_SAFETY_ANALYSIS { return index; }
  std::string_view name() const { return channelName; }
};

// What the handle's changes keep beside the area: the index and the
// sequence word, where the channel has them.
inline AreaCompanions companionsOf(ChannelHandle& handle) REQUIRES(handle.dataLock) {
  return {handle.index, handle.sequence};
}

// What an operation does when the platform refused it what it needs (the
// wait for one of the handle's locks failed, or the journal's memory could
// not be set aside): it changes nothing and says so, in the handle's last
// error too.
inline int32_t failWithSystemError(ChannelHandle& handle) {
  handle.lastError.set(CACHE_SYSTEM_ERROR);
  return CACHE_SYSTEM_ERROR;
}

}  // namespace zelvik
