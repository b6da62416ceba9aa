// The MD5 digest of RFC 1321, written as upper-case hexadecimal. The working
// state lives on the caller's stack: no heap, no shared state, safe on any
// number of threads.
#pragma once

#include <cstddef>
#include <string_view>

namespace zelvik {

// 32 hexadecimal digits and a NUL.
constexpr size_t kMd5HexBytes = 33;

// Writes the digest of `bytes`, its 16 bytes in RFC 1321 order as two digits
// each ("D41D8CD98F00B204E9800998ECF8427E" for no bytes), then a NUL, into
// the kMd5HexBytes bytes at `out`.
void md5Hex(std::string_view bytes, char* out);

}  // namespace zelvik
