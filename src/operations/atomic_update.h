// The updates that read a pair and store its new value as one change, under
// one hold of the channel's data lock, so that no other process or thread
// changes the pair in between: an increment, and a store that happens only
// when the value is still the one the caller saw. Each sets the handle's last
// error as the export it serves documents.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "channels/channel_handle.h"

namespace zelvik {

// Adds `delta` to the value of `key` read as a signed 64-bit decimal integer
// (a missing key counts as 0 and is made) and stores the sum in its shortest
// decimal form, which `sum` receives: CACHE_OK, or, with nothing changed,
// CACHE_NOT_A_NUMBER for a value that is no such integer, CACHE_OUT_OF_RANGE
// for a sum past the 64-bit range, or a failure of storePairLocked.
int32_t incrementPair(ChannelHandle& handle, std::string_view key, int64_t delta, int64_t& sum);

// Stores `value` only when the key's value is byte for byte `expected`, or,
// with no `expected`, only when the key is absent: CACHE_OK, or, with nothing
// changed, CACHE_CONFLICT or a failure of storePairLocked.
int32_t compareAndSetPair(ChannelHandle& handle, std::string_view key, std::optional<std::string_view> expected,
                          std::string_view value);

}  // namespace zelvik
