// Services a test build of the library can replace, SQLite-shim style: the
// tick source (to cross a wrap), the message box (to record what it says),
// the heap behind copies handed to callers (to fail an allocation), the
// UTF-16 to ANSI conversion (to make it ask for a larger buffer or fail),
// the temporary directory (to send the fault log somewhere fresh, or nowhere)
// and a point before every write of a store or a removal into a channel's
// bytes (to end the process there, as a crash would).
// They exist only when ZELVIK_TESTING is defined; the product calls the
// platform directly and carries none of this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "frame/platform.h"

namespace zelvik {

#ifdef ZELVIK_TESTING
namespace testhooks {
extern uint32_t (*tickSource)();                                   // replaces the tick count when set
extern void (*messageBox)(const char* text, const char* caption);  // replaces the error box when set
extern void* (*allocateCopy)(size_t bytes);  // replaces malloc for caller copies when set; null or freeable by free
extern platform::NarrowResult (*narrowConversion)(const char16_t* text, int units, char* out,
                                                  int outBytes);  // replaces the narrowing when set
extern size_t (*temporaryDirectory)(char* out, size_t outBytes);   // replaces the temporary directory when set
extern void (*areaWriteStep)();  // called before each write into a record area when set
}  // namespace testhooks

inline uint32_t currentTick() {
  return testhooks::tickSource ? testhooks::tickSource() : platform::tickCount();
}
inline void showErrorBox(const char* text, const char* caption) {
  if (testhooks::messageBox) testhooks::messageBox(text, caption);
  else platform::showErrorBox(text, caption);
}
inline void* allocateCopy(size_t bytes) {
  return testhooks::allocateCopy ? testhooks::allocateCopy(bytes) : std::malloc(bytes);
}
inline platform::NarrowResult narrowToThreadCodePage(const char16_t* text, int units, char* out, int outBytes) {
  return testhooks::narrowConversion ? testhooks::narrowConversion(text, units, out, outBytes)
                                     : platform::narrowToThreadCodePage(text, units, out, outBytes);
}
inline size_t temporaryDirectory(char* out, size_t outBytes) {
  return testhooks::temporaryDirectory ? testhooks::temporaryDirectory(out, outBytes)
                                       : platform::temporaryDirectory(out, outBytes);
}
inline void reachAreaWriteStep() {
  if (testhooks::areaWriteStep) testhooks::areaWriteStep();
}
#else
inline uint32_t currentTick() { return platform::tickCount(); }
inline void showErrorBox(const char* text, const char* caption) { platform::showErrorBox(text, caption); }
inline void* allocateCopy(size_t bytes) { return std::malloc(bytes); }
inline platform::NarrowResult narrowToThreadCodePage(const char16_t* text, int units, char* out, int outBytes) {
  return platform::narrowToThreadCodePage(text, units, out, outBytes);
}
inline size_t temporaryDirectory(char* out, size_t outBytes) { return platform::temporaryDirectory(out, outBytes); }
inline void reachAreaWriteStep() {}
#endif

}  // namespace zelvik
