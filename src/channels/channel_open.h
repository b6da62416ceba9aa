// Opening and closing a channel: registering its name and creating or
// opening its named kernel objects (channels/channel_objects.h).
#pragma once

#include <cstdint>

#include "channels/channel_handle.h"

namespace zelvik {

// The shared memory's size for a requested size in megabytes: 2 to 20 MiB.
uint32_t clampedChannelBytes(int32_t megabytes);

// Opens `name` and reports the outcome in processLastError: 0 for a new name,
// CACHE_ALREADY_OPEN for a registered one; on failure null with
// CACHE_BAD_ARGUMENT (null, empty or longer than 63 bytes), CACHE_NO_FREE_SLOT,
// CACHE_SYSTEM_ERROR (no registry, or a kernel object the platform refused)
// or CACHE_OUT_OF_MEMORY. A failed open leaves the registry as it found it.
ChannelHandle* openChannel(const char* name, int32_t megabytes);

// Releases the handle's strings, its registration and its kernel objects, and
// destroys it, all under the registry lock.
void closeChannel(ChannelHandle* handle);

}  // namespace zelvik
