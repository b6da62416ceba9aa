// What the registry exports ask of the table: counting, naming by position,
// removing a name and the per-channel debug flag, each under the registry
// lock. A position counts the slots in use in ascending slot order.
#pragma once

#include <cstdint>
#include <string_view>

#include "frame/attach.h"

namespace zelvik::registry {

int32_t countInUse(const uint8_t* table) REQUIRES(registryLock());

// Copies the name of the channel at `position` with its NUL into `out` (64
// bytes) and returns CACHE_OK; CACHE_BAD_ARGUMENT for a position above 255
// as an unsigned number, CACHE_NOT_FOUND when fewer channels are open; on
// failure `out` is made empty.
int32_t channelNameAt(const uint8_t* table, int32_t position, char* out) REQUIRES(registryLock());

// Clears the first slot in use under exactly `name`: CACHE_OK, or
// CACHE_NOT_FOUND.
int32_t removeName(uint8_t* table, std::string_view name) REQUIRES(registryLock());

// Stores `value` as the slot's debug flag and returns the one it replaces.
int32_t exchangeDebugFlag(uint8_t* table, int32_t slot, int32_t value) REQUIRES(registryLock());

}  // namespace zelvik::registry
