// CRC-32 as zlib, IEEE 802.3 and ISO HDLC compute it: reflected polynomial
// 0xEDB88320, register started at all ones, result inverted. Pure function,
// safe on any number of threads.
#pragma once

#include <cstdint>
#include <string_view>

namespace zelvik {

// Each byte counts as an unsigned value 0 to 255, whatever the signedness of
// char.
uint32_t crc32(std::string_view bytes);

}  // namespace zelvik
