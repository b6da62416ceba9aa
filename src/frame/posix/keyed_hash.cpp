#include "frame/posix/keyed_hash.h"

namespace zelvik::platform::posix {
namespace {

// The algorithm reads its key and message as little-endian 64-bit words.
uint64_t littleEndianWord(const uint8_t* bytes, size_t count) {
  uint64_t word = 0;
  for (size_t i = 0; i < count; ++i) word |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return word;
}

uint64_t rotateLeft(uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

struct State {
  uint64_t v0, v1, v2, v3;

  void rounds(int count) {
    for (int i = 0; i < count; ++i) {
      v0 += v1;
      v1 = rotateLeft(v1, 13) ^ v0;
      v0 = rotateLeft(v0, 32);
      v2 += v3;
      v3 = rotateLeft(v3, 16) ^ v2;
      v0 += v3;
      v3 = rotateLeft(v3, 21) ^ v0;
      v2 += v1;
      v1 = rotateLeft(v1, 17) ^ v2;
      v2 = rotateLeft(v2, 32);
    }
  }

  // Two rounds for each word of the message.
  void absorb(uint64_t word) {
    v3 ^= word;
    rounds(2);
    v0 ^= word;
  }
};

}  // namespace

uint64_t keyedHash(const uint8_t (&key)[kHashKeyBytes], const void* message, size_t bytes) {
  const auto* data = static_cast<const uint8_t*>(message);
  const uint64_t k0 = littleEndianWord(key, 8);
  const uint64_t k1 = littleEndianWord(key + 8, 8);
  State state{k0 ^ 0x736f6d6570736575, k1 ^ 0x646f72616e646f6d, k0 ^ 0x6c7967656e657261, k1 ^ 0x7465646279746573};
  const size_t wholeWords = bytes / 8;
  for (size_t i = 0; i < wholeWords; ++i) state.absorb(littleEndianWord(data + 8 * i, 8));
  // The last word holds the bytes left over and, in its top byte, the
  // message's length modulo 256.
  state.absorb(littleEndianWord(data + 8 * wholeWords, bytes % 8) | (static_cast<uint64_t>(bytes) << 56));
  state.v2 ^= 0xff;
  state.rounds(4);
  return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

}  // namespace zelvik::platform::posix
