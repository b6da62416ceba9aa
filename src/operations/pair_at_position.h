// The key or the value at a position of a channel, as cacheKeyA and
// cacheValueA answer it and their W forms widen it. Each read runs under the
// fault guard of its A export and is reported under that name when a fault
// cuts it short, whichever form called it; a W form that guards its own
// steps reports a fault in those under its own name.
#pragma once

#include <cstdint>

#include "channels/channel_handle.h"
#include "operations/text_result.h"
#include "channels/string_pool.h"

namespace zelvik {

// A pooled copy of the key at `position` (0 to count - 1) with CACHE_OK; else
// emptyText with CACHE_NOT_FOUND for a position out of range,
// CACHE_CHANNEL_DAMAGED when the header words cannot be true, the walk ended
// before the position or the last position does not end the used area,
// CACHE_OUT_OF_MEMORY, or CACHE_SYSTEM_ERROR when the wait for the data lock
// failed. The status is the handle's last error too, unless a fault ended
// the read.
TextResult keyAtPosition(ChannelHandle& handle, int32_t position);

// The same for the value, with CACHE_BAD_ARGUMENT for a position out of range.
TextResult valueAtPosition(ChannelHandle& handle, int32_t position);

// What either read gives back when a fault ended it: the empty text and no
// failure of its own, since the guard leaves every last error as it was and
// so reports none to the host. A W form widens that empty text as any other.
constexpr TextResult kPositionAfterFault{emptyText, CACHE_OK};

}  // namespace zelvik
