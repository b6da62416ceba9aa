// The UTF-16 entry points of the utilities: the text is narrowed to the
// thread's ANSI code page and hashed as the A forms hash it. Text that cannot
// be narrowed is refused as a null text is.
#include "frame/errors.h"
#include "text/narrow_text.h"
#include "util/md5.h"

namespace {

// The digest handed back by cacheHashOnceW, apart from cacheHashOnceA's and,
// like it, one per thread.
thread_local char16_t hashResultW[zelvik::kMd5HexBytes];

}  // namespace

extern "C" {

ZELVIK_EXPORT uint32_t ZELVIK_CALL cacheCRC32W(const char16_t* text) {
  const zelvik::NarrowedText narrowed = zelvik::narrowText(text);
  return cacheCRC32A(narrowed.text());
}

ZELVIK_EXPORT const char16_t* ZELVIK_CALL cacheHashOnceW(const char16_t* text) {
  const zelvik::NarrowedText narrowed = zelvik::narrowText(text);
  if (narrowed.text() == nullptr) {
    hashResultW[0] = u'\0';
    zelvik::processLastError.set(CACHE_BAD_ARGUMENT);
    return hashResultW;
  }
  char digits[zelvik::kMd5HexBytes];
  zelvik::md5Hex(narrowed.text(), digits);
  // Hexadecimal digits are ASCII, the same units in every code page, so they
  // widen one to one.
  for (size_t i = 0; i < zelvik::kMd5HexBytes; ++i) hashResultW[i] = static_cast<char16_t>(digits[i]);
  return hashResultW;
}

}  // extern "C"
