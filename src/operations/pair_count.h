// The number of pairs in a channel, as cacheCount answers it.
#pragma once

#include <cstdint>

#include "channels/channel_handle.h"

namespace zelvik {

// What countPairs returns when a fault struck inside it: a failure that no
// count can be, so that a caller comparing a position with it finds every
// position out of range.
constexpr int32_t kCountAfterFault = CACHE_BAD_ARGUMENT;

// The channel's recordCount, read under the fault guard "cacheCount" and
// without the data lock: one 32-bit read of an aligned field, which may be out
// of date by the time the caller uses it unless the caller holds the lock (as
// enumeration does). A null handle sets the process's last error to
// CACHE_BAD_ARGUMENT and returns it; the handle's lastError is never written.
int32_t countPairs(ChannelHandle* handle);

}  // namespace zelvik
