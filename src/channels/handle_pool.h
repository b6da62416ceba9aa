// A handle's string pool under its pool lock (the handle's readLock), which
// guards the pool and the handle's cursors and is taken last.
#pragma once

#include <cstdlib>
#include <string_view>

#include "channels/channel_handle.h"
#include "fault/fault_guard.h"
#include "frame/intervention.h"
#include "util/unguarded_reads.h"

namespace zelvik {

// Carves `bytes` from the handle's pool and lets `fill` write the string
// into them, both under the pool lock: a handle that is no live handle then
// faults before any string exists, so that a guarded caller leaves none
// behind. `fill` returns false when the string cannot be made, and its room
// is given back. Returns the string, or null when the heap had no room or
// `fill` failed. When the pool lock cannot be had, the string is made on the
// heap outside the pool and returned all the same: it then lives until the
// process ends. Runs inside guarded exports, so the lock goes through the
// guard's bookkeeping: a fault while it is held releases it.
template <typename Fill>
void* carvePooled(ChannelHandle& handle, size_t bytes, Fill fill) EXCLUDES(handle.readLock) {
  if (!fault::takeLock(handle.readLock)) {
    void* loose = allocateCopy(bytes);
    if (loose != nullptr && !fill(loose)) {
      std::free(loose);
      loose = nullptr;
    }
    return loose;
  }
  void* carved = carveFromPool(handle.stringPool, bytes);
  if (carved != nullptr && !fill(carved)) {
    giveBackLastCarving(handle.stringPool, carved);
    carved = nullptr;
  }
  fault::releaseLock(handle.readLock);
  return carved;
}

// A pooled NUL-terminated copy of `bytes`, or null when the heap had no room.
// `reading` says whether `bytes` are the channel's, read without the data
// lock (util/unguarded_reads.h).
inline char* copyToPool(ChannelHandle& handle, std::string_view bytes, Reading reading = Reading::UnderLock)
    EXCLUDES(handle.readLock) {
  return static_cast<char*>(carvePooled(handle, bytes.size() + 1, [bytes, reading](void* room) {
    auto* text = static_cast<char*>(room);
    copyShared(text, bytes.data(), bytes.size(), reading);
    text[bytes.size()] = 0;
    return true;
  }));
}

// Gives `text`, the last string copyToPool or carvePooled made, back to the
// pool when the caller will not hand it out after all.
void giveBackToPool(ChannelHandle& handle, const void* text) EXCLUDES(handle.readLock);

// Ends the life of every pooled string, under the pool lock: CACHE_OK, or,
// with nothing released, failWithSystemError's CACHE_SYSTEM_ERROR when the
// lock cannot be had. A cleanup keeps one block for the strings to come, a
// close (`keepBlock` false) frees them all.
int32_t cleanupPool(ChannelHandle& handle, bool keepBlock = true) EXCLUDES(handle.readLock);

}  // namespace zelvik
