// A handle's string pool under the channel's read lock, which guards every
// pool of the channel and is always the innermost lock taken.
#pragma once

#include "channels/channel_handle.h"

namespace zelvik {

// Records `text`, a heap string about to be returned to the caller, in the
// handle's pool under the read lock. When the pool cannot grow the string is
// not recorded and the caller returns it all the same: it then lives until
// the process ends.
void poolAdd(ChannelHandle& handle, void* text);

// Frees every pooled string and the array, under the read lock.
void cleanupPool(ChannelHandle& handle);

}  // namespace zelvik
