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
#include "store/changes/record_writer.h"

namespace zelvik {

// Replaces or appends the pair: CACHE_OK, or, with nothing changed and the
// code also in the handle's last error, CACHE_CHANNEL_FULL when it does not
// fit, CACHE_CHANNEL_DAMAGED when the records are damaged and
// CACHE_SYSTEM_ERROR when the system cannot set aside the journal's memory
// for the change. The caller holds the data lock, so that cacheSetA can take
// it through the fault guard.
int32_t storePairLocked(ChannelHandle& handle, std::string_view key, std::string_view value) REQUIRES(handle.dataLock);

// An update of a key's value (store/changes/record_writer.h) that says, when
// it declines to store, with which code.
class RefusableUpdate : public ValueUpdate {
 public:
  int32_t refusal = CACHE_OK;

 protected:
  ~RefusableUpdate() = default;
};

// storePairLocked of the value that `update` makes of the key's value, read
// on the same search: CACHE_OK, or, with nothing changed and the code also
// in the handle's last error, the update's refusal when it declined, and the
// failures of storePairLocked. The update gives at most `longestValue` bytes.
int32_t updatePairLocked(ChannelHandle& handle, std::string_view key, RefusableUpdate& update, size_t longestValue)
    REQUIRES(handle.dataLock);

// A pooled copy of the value with CACHE_OK, or emptyText with CACHE_NOT_FOUND,
// with CACHE_CHANNEL_DAMAGED when the search could not walk the whole area
// (the key may lie behind the damage), or with CACHE_OUT_OF_MEMORY when no
// copy could be made. The readers of numbers and ages below report a key not
// found the same way in the handle's last error.
TextResult valueOf(ChannelHandle& handle, std::string_view key);

int32_t integerValueOf(ChannelHandle& handle, std::string_view key);
double decimalValueOf(ChannelHandle& handle, std::string_view key);

// Milliseconds since the pair was last stored, modulo 2^32.
uint32_t millisecondsSinceStore(ChannelHandle& handle, std::string_view key);

// CACHE_OK or CACHE_NOT_FOUND; with nothing changed, CACHE_CHANNEL_DAMAGED
// as valueOf gives it, or CACHE_SYSTEM_ERROR when the journal's memory cannot
// be set aside.
int32_t deletePair(ChannelHandle& handle, std::string_view key);

// Removes every pair whose key begins with `prefix`; returns how many, or
// CACHE_SYSTEM_ERROR as deletePair does, or CACHE_CHANNEL_DAMAGED, with
// nothing removed, when the records do not lead exactly to the end of the
// used area.
int32_t wipePrefix(ChannelHandle& handle, std::string_view prefix);

// Whether the key is stored; false with CACHE_CHANNEL_DAMAGED in the handle's
// last error when damage may hide it, else the last error left alone.
bool pairExists(ChannelHandle& handle, std::string_view key);

}  // namespace zelvik
