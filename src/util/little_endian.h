// Explicit little-endian loads and stores for the shared byte layouts. The
// fields of a record lie at any address, so they are copied byte-wise, never
// read through a cast pointer; compilers turn these into single moves.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace zelvik {

inline uint32_t loadU32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

inline void storeU32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value >> 16);
  at[3] = static_cast<uint8_t>(value >> 24);
}

// On a little-endian host (every target) a 64-bit word is one copy: the
// two 32-bit halves written out byte-wise are more than the compiler
// inlines where a lookup reads one slot after another.
inline uint64_t loadU64(const uint8_t* at) {
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
  } else {
    return loadU32(at) | uint64_t{loadU32(at + 4)} << 32;
  }
}

inline void storeU64(uint8_t* at, uint64_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, &value, sizeof value);
  } else {
    storeU32(at, static_cast<uint32_t>(value));
    storeU32(at + 4, static_cast<uint32_t>(value >> 32));
  }
}

inline int32_t loadI32(const uint8_t* at) { return static_cast<int32_t>(loadU32(at)); }
inline void storeI32(uint8_t* at, int32_t value) { storeU32(at, static_cast<uint32_t>(value)); }

}  // namespace zelvik
