// A handle's string pool under the channel's read lock, which guards every
// pool of the channel and is always the innermost lock taken.
#pragma once

#include "channels/channel_handle.h"
#include "fault/fault_guard.h"

namespace zelvik {

// Makes a heap string with `make`, which returns it or null, and records it
// in the handle's pool, both under the read lock: a handle that is no live
// handle then faults before any string exists, so that a guarded caller
// leaves none behind. Returns the string, or null when `make` could not make
// it. When the pool cannot grow, or the read lock cannot be had, the string
// is not recorded and the caller returns it all the same: it then lives until
// the process ends. Runs inside guarded exports, so the read lock goes
// through the guard's bookkeeping: a fault while it is held releases it.
template <typename Make>
auto makePooled(ChannelHandle& handle, Make make) EXCLUDES(handle.readLock) {
  if (!fault::takeLock(handle.readLock)) return make();
  auto* text = make();
  if (text != nullptr) appendToPool(handle.stringPool, text);
  fault::releaseLock(handle.readLock);
  return text;
}

// Records `text`, a heap string made already and about to be returned to the
// caller, in the handle's pool as makePooled does.
void poolAdd(ChannelHandle& handle, void* text) EXCLUDES(handle.readLock);

// Frees every pooled string and the array, under the read lock: CACHE_OK,
// or, with nothing freed, failWithSystemError's CACHE_SYSTEM_ERROR when the lock
// cannot be had.
int32_t cleanupPool(ChannelHandle& handle) EXCLUDES(handle.readLock);

}  // namespace zelvik
