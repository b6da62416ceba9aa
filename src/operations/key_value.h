// The key/value operations on one open channel. Each takes the channel's
// data lock around its search and change of the record area and writes the
// handle's last error as the export it serves documents; the exports check
// for null arguments first. When the wait for the lock fails, each returns
// its failure result with CACHE_SYSTEM_ERROR in the handle's last error, the
// area untouched.
#pragma once

#include <cstdint>
#include <string_view>

#include "channels/channel_handle.h"
#include "operations/text_result.h"

namespace zelvik {

// Replaces or appends the pair: CACHE_OK, or, with nothing changed and the
// code also in the handle's last error, CACHE_CHANNEL_FULL when it does not
// fit, CACHE_CHANNEL_DAMAGED when the records are damaged and
// CACHE_SYSTEM_ERROR when the system cannot set aside the journal's memory
// for the change. The caller holds the data lock, so that cacheSetA can take
// it through the fault guard.
int32_t storePairLocked(ChannelHandle& handle, std::string_view key, std::string_view value) REQUIRES(handle.dataLock);

// A pooled copy of the value with CACHE_OK, or emptyText with CACHE_NOT_FOUND,
// or with CACHE_OUT_OF_MEMORY when no copy could be made.
TextResult valueOf(ChannelHandle& handle, std::string_view key);

int32_t integerValueOf(ChannelHandle& handle, std::string_view key);
double decimalValueOf(ChannelHandle& handle, std::string_view key);

// Milliseconds since the pair was last stored, modulo 2^32.
uint32_t millisecondsSinceStore(ChannelHandle& handle, std::string_view key);

// CACHE_OK or CACHE_NOT_FOUND; CACHE_SYSTEM_ERROR, with nothing changed, when
// the journal's memory cannot be set aside.
int32_t deletePair(ChannelHandle& handle, std::string_view key);

// Removes every pair whose key begins with `prefix`; returns how many, or
// CACHE_SYSTEM_ERROR as deletePair does.
int32_t wipePrefix(ChannelHandle& handle, std::string_view prefix);

bool pairExists(ChannelHandle& handle, std::string_view key);

}  // namespace zelvik
