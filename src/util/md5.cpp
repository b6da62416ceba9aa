/*
 * Computes an MD5 digest and writes it as text. One state is carried through a compression per
 * 64-byte block, first over the whole blocks straight from the input, then over a padded copy of
 * the rest. The order matters, since each compression starts from the words the one before left.
 * The four final words are stored little-endian and spelt out as digits.
 */
#include "util/md5.h"

#include <cstdint>
#include <cstring>

#include "util/little_endian.h"

namespace zelvik {
namespace {

constexpr size_t kBlockBytes = 64;
constexpr size_t kLengthBytes = 8;  // the message length in bits closes the last block

// floor(|sin(i + 1)| * 2^32) for the 64 steps.
constexpr uint32_t kSineTable[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left-rotation amounts, four per round.
constexpr int kRotations[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// `bits` must lie in 1 to 31: at 0 the right shift would be by the full width, which is undefined.
// The table's amounts run from 4 to 23.
constexpr uint32_t rotateLeft(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

// The initializers are MD5's starting words, so a new state is ready for its first block.
struct Md5State {
  uint32_t word[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
};

// One compression of a 64-byte block into the state.
void compress(Md5State& state, const uint8_t* block) {
  uint32_t x[16];
  // loadU32 takes any alignment, so a block may lie anywhere in the caller's text.
  for (int i = 0; i < 16; ++i) x[i] = loadU32(block + 4 * i);

  uint32_t a = state.word[0], b = state.word[1], c = state.word[2], d = state.word[3];
  for (int step = 0; step < 64; ++step) {
    const int round = step / 16;
    uint32_t mixed;
    int wordIndex;
    // Each round uses all 16 words once, in its own order: step 17 takes word (5 * 17 + 1) % 16 =
    // 6.
    switch (round) {
      case 0: mixed = (b & c) | (~b & d); wordIndex = step; break;
      case 1: mixed = (b & d) | (c & ~d); wordIndex = (5 * step + 1) % 16; break;
      case 2: mixed = b ^ c ^ d; wordIndex = (3 * step + 5) % 16; break;
      default: mixed = c ^ (b | ~d); wordIndex = (7 * step) % 16; break;
    }
    const uint32_t sum = a + mixed + kSineTable[step] + x[wordIndex];
    // Each variable hands on its old value before it is overwritten, so these four lines cannot be
    // reordered.
    a = d;
    d = c;
    c = b;
    b = b + rotateLeft(sum, kRotations[round][step % 4]);
  }
  // The block's result is added to the state it started from, modulo 2^32.
  state.word[0] += a;
  state.word[1] += b;
  state.word[2] += c;
  state.word[3] += d;
}

}  // namespace

void md5Hex(std::string_view bytes, char* out) {
  Md5State state;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t size = bytes.size();

  const size_t wholeBlocks = size / kBlockBytes;
  for (size_t block = 0; block < wholeBlocks; ++block) compress(state, data + block * kBlockBytes);

  // The rest, the 0x80 marker, zeros and the bit length: one block, or two
  // when the rest leaves no room for the marker and the length.
  uint8_t tail[2 * kBlockBytes] = {};
  const size_t rest = size % kBlockBytes;
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (rest > 0) std::memcpy(tail, data + wholeBlocks * kBlockBytes, rest);
  tail[rest] = 0x80;
  // A rest of 55 needs 55 + 1 + 8 = 64 bytes and fits one block; 56 needs 65 and takes two.
  const size_t tailBytes = rest + 1 + kLengthBytes <= kBlockBytes ? kBlockBytes : 2 * kBlockBytes;
  // Counts the whole message, not just the rest; its low half is stored first.
  const uint64_t bitLength = static_cast<uint64_t>(size) * 8u;
  storeU32(tail + tailBytes - kLengthBytes, static_cast<uint32_t>(bitLength));
  storeU32(tail + tailBytes - kLengthBytes + 4, static_cast<uint32_t>(bitLength >> 32));
  for (size_t offset = 0; offset < tailBytes; offset += kBlockBytes) compress(state, tail + offset);

  uint8_t digest[16];
  for (int i = 0; i < 4; ++i) storeU32(digest + 4 * i, state.word[i]);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) {
    // The high four bits come first, so 0xD4 gives "D4".
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 0x0F];
  }
  out[kMd5HexBytes - 1] = '\0';
}

}  // namespace zelvik
