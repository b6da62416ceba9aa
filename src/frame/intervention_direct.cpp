// The product's definitions of the intervention points: each is the
// platform's service itself.
#include <cstdlib>

#include "frame/intervention.h"

namespace zelvik {

uint32_t currentTick() { return platform::tickCount(); }
void showErrorBox(const char* text, const char* caption) { platform::showErrorBox(text, caption); }
void* allocateCopy(size_t bytes) { return std::malloc(bytes); }
platform::NarrowResult narrowToThreadCodePage(const char16_t* text, int units, char* out, int outBytes) {
  return platform::narrowToThreadCodePage(text, units, out, outBytes);
}
size_t temporaryDirectory(char* out, size_t outBytes) { return platform::temporaryDirectory(out, outBytes); }
void reachAreaWriteStep() {}
void reachIndexWriteStep() {}
void reachRegistryWriteStep() {}

}  // namespace zelvik
