// crc32 and md5: the library's utilities over the bytes of a text.
#include <cstdio>

#include "commands.h"
#include "messages.h"

namespace zelvik_tool {

// Reads arguments[0] without a check, so the caller must have made sure that an argument was
// given.
int runCrc32(const Invocation& invocation, const LoadedLibrary& library) {
  const zelvik::Result<uint32_t> crc = zelvik::crc32(invocation.arguments[0], library.exports);
  if (!crc) return fail("cannot compute the CRC-32", crc.status);
  // Pads to eight uppercase digits: 0x1A2B prints as 00001A2B.
  std::printf("%08X\n", static_cast<unsigned>(*crc));
  return kSucceeded;
}

// Needs one argument, as runCrc32 does; a failure returns before anything is printed here.
int runMd5(const Invocation& invocation, const LoadedLibrary& library) {
  const zelvik::Result<std::string> digest = zelvik::md5(invocation.arguments[0], library.exports);
  if (!digest) return fail("cannot compute the MD5 digest", digest.status);
  std::printf("%s\n", digest->c_str());
  return kSucceeded;
}

}  // namespace zelvik_tool
