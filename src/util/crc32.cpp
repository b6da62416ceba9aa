#include "util/crc32.h"

#include <array>

namespace zelvik {
namespace {

constexpr uint32_t kReflectedPolynomial = 0xEDB88320u;

// Entry i is the register after eight shift steps started from i, so the
// loop below consumes a whole byte per lookup.
constexpr std::array<uint32_t, 256> makeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = i;
    for (int step = 0; step < 8; ++step) value = (value & 1u) ? (value >> 1) ^ kReflectedPolynomial : value >> 1;
    table[i] = value;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = makeTable();

}  // namespace

uint32_t crc32(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const char byte : bytes) crc = kTable[(crc ^ static_cast<uint8_t>(byte)) & 0xFFu] ^ (crc >> 8);
  return ~crc;
}

}  // namespace zelvik
