// The name of the open channel at a position, as cacheChannelByPosA answers
// it and cacheChannelByPosW widens it. A position counts the registry's slots
// in use in ascending slot order.
#pragma once

#include <cstdint>

#include "operations/text_result.h"

namespace zelvik {

// The process's one name buffer, filled under the registry lock, with
// CACHE_OK; else the buffer made empty with CACHE_BAD_ARGUMENT for a position
// above 255 as an unsigned number, CACHE_NOT_FOUND when fewer channels are
// open, or CACHE_SYSTEM_ERROR when this process has no registry. The status
// is the process's last error too. Every call, from either form, overwrites
// the buffer.
TextResult channelNameAtPosition(int32_t position);

}  // namespace zelvik
