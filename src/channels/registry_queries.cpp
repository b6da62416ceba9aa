/*
 * Lists, counts and removes registered names and swaps a slot's debug flag, directly on the table
 * passed in. Nothing here takes the registry lock, so the caller holds it around each call.
 */
#include "channels/registry_queries.h"

#include <cstring>

#include "channels/registry.h"
#include "util/little_endian.h"
#include "zelvik.h"

namespace zelvik::registry {

int32_t countInUse(const uint8_t* table) {
  int32_t count = 0;
  for (int32_t slot = 0; slot < kSlotCount; ++slot) count += refCount(table, slot) != 0;
  return count;
}

int32_t channelNameAt(const uint8_t* table, int32_t position, char* out) {
  out[0] = 0;
  // As unsigned, -1 becomes 4294967295, so one comparison rejects both ends.
  if (static_cast<uint32_t>(position) >= static_cast<uint32_t>(kSlotCount)) return CACHE_BAD_ARGUMENT;
  int32_t seen = 0;
  for (int32_t slot = 0; slot < kSlotCount; ++slot) {
    if (refCount(table, slot) == 0) continue;
    // Positions count only slots in use: with slots 0, 3 and 5 taken, position 1 gives slot 3.
    if (seen++ == position) {
      std::memcpy(out, table + slot * kSlotBytes, kNameBytes);
      out[kNameBytes - 1] = 0;  // a damaged slot still gives a terminated name
      return CACHE_OK;
    }
  }
  return CACHE_NOT_FOUND;
}

int32_t removeName(uint8_t* table, std::string_view name) {
  clearLeftovers(table);
  for (int32_t slot = 0; slot < kSlotCount; ++slot) {
    if (slotHolds(table, slot, name)) {
      // The slot goes whatever its count; handles still open under the name then fail slotHolds
      // when they close.
      clearSlot(table, slot);
      return CACHE_OK;
    }
  }
  return CACHE_NOT_FOUND;
}

int32_t exchangeDebugFlag(uint8_t* table, int32_t slot, int32_t value) {
  uint8_t* flag = table + slot * kSlotBytes + kDebugFlag;
  const int32_t previous = loadI32(flag);
  storeI32(flag, value);
  return previous;
}

}  // namespace zelvik::registry
