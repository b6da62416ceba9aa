// SipHash-2-4: a 64-bit hash of a message under a 128-bit key. Without the
// key nobody can tell the hash of a message, nor find a message with a given
// hash, which is what the POSIX side needs to name a directory that no other
// user can guess. Who may call: any thread; it keeps no state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelvik::platform::posix {

constexpr size_t kHashKeyBytes = 16;

uint64_t keyedHash(const uint8_t (&key)[kHashKeyBytes], const void* message, size_t bytes);

}  // namespace zelvik::platform::posix
