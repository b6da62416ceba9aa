// Entry points of the utilities: CRC-32, MD5 digest and Unix time. They take
// no handle and no lock, and report only a null text, to the process.
#include "frame/errors.h"
#include "frame/platform.h"
#include "util/crc32.h"
#include "util/md5.h"

namespace {

// The digest handed back by cacheHashOnceA. One buffer per thread, so that
// threads hashing at the same time never read each other's digest half
// written; a thread's next call overwrites its own.
thread_local char hashResultA[zelvik::kMd5HexBytes];

constexpr uint32_t kCrcOfNullText = static_cast<uint32_t>(CACHE_BAD_ARGUMENT);

}  // namespace

extern "C" {

ZELVIK_EXPORT uint32_t ZELVIK_CALL cacheCRC32A(const char* text) {
  if (text == nullptr) {
    zelvik::processLastError.set(CACHE_BAD_ARGUMENT);
    return kCrcOfNullText;
  }
  return zelvik::crc32(text);
}

ZELVIK_EXPORT const char* ZELVIK_CALL cacheHashOnceA(const char* text) {
  if (text == nullptr) {
    hashResultA[0] = '\0';
    zelvik::processLastError.set(CACHE_BAD_ARGUMENT);
    return hashResultA;
  }
  zelvik::md5Hex(text, hashResultA);
  return hashResultA;
}

ZELVIK_EXPORT int64_t ZELVIK_CALL UnixTime() { return zelvik::platform::unixSeconds(); }

}  // extern "C"
