// The number of pairs in a channel, as cacheCount answers it.
#pragma once

#include <cstdint>

#include "channels/channel_handle.h"
#include "store/changes/record_writer.h"

namespace zelvik {

// What countPairs returns when a fault struck inside it: a failure that no
// count can be, so that a caller comparing a position with it finds every
// position out of range.
constexpr int32_t kCountAfterFault = CACHE_BAD_ARGUMENT;

// The channel's recordCount, read under the fault guard "cacheCount". It is
// read without the data lock, with usedBytes, each once, and may be out of
// date by the time the caller uses it. When the two cannot be true of the
// region (store/record_area.h: UsedArea::plausible), they are read again
// under the data lock, which every writer holds between its stores of the
// two and whose keeper first completes a change that a dead writer began:
// CACHE_CHANNEL_DAMAGED (also in the handle's last error) when they still
// cannot, CACHE_SYSTEM_ERROR when the lock cannot be had. A null handle sets
// the process's last error to CACHE_BAD_ARGUMENT and returns it.
int32_t countPairs(ChannelHandle* handle);

// The count for enumeration, under the fault guard "cacheCount" as
// countPairs is: the header words read once into `used`, for the caller to
// go on with, and their recordCount, or CACHE_CHANNEL_DAMAGED (also in the
// handle's last error) when they cannot be true, or kCountAfterFault when a
// fault struck. The caller holds the data lock, or checks the sequence word
// around its read (operations/unlocked_read.h) and settles the last error
// itself.
int32_t countForListing(ChannelHandle& handle, UsedArea& used);

}  // namespace zelvik
