// The test programs' definitions of the intervention points: each calls the
// replacement a test has set, or else the platform's service.
#include "frame/intervention_testing.h"

#include <cstdlib>

#include "frame/intervention.h"

namespace zelvik {

namespace intervention {
// These are plain pointers without a lock, and the functions below read them once to test and
// again to call. Set or clear them only while no other thread can be inside one of those
// functions.
uint32_t (*tickSource)() = nullptr;
void (*messageBox)(const char* text, const char* caption) = nullptr;
void* (*allocateCopy)(size_t bytes) = nullptr;
platform::NarrowResult (*narrowConversion)(const char16_t* text, int units, char* out, int outBytes) = nullptr;
size_t (*temporaryDirectory)(char* out, size_t outBytes) = nullptr;
void (*areaWriteStep)() = nullptr;
void (*indexWriteStep)() = nullptr;
void (*registryWriteStep)() = nullptr;
}  // namespace intervention

uint32_t currentTick() { return intervention::tickSource ? intervention::tickSource() : platform::tickCount(); }

void showErrorBox(const char* text, const char* caption) {
  if (intervention::messageBox) intervention::messageBox(text, caption);
  else platform::showErrorBox(text, caption);
}

// The qualifier is needed: inside this function the bare name means the function itself, which is
// never null, so the call would recurse without end. The same holds for temporaryDirectory below.
void* allocateCopy(size_t bytes) {
  return intervention::allocateCopy ? intervention::allocateCopy(bytes) : std::malloc(bytes);
}

platform::NarrowResult narrowToThreadCodePage(const char16_t* text, int units, char* out, int outBytes) {
  return intervention::narrowConversion ? intervention::narrowConversion(text, units, out, outBytes)
                                        : platform::narrowToThreadCodePage(text, units, out, outBytes);
}

size_t temporaryDirectory(char* out, size_t outBytes) {
  return intervention::temporaryDirectory ? intervention::temporaryDirectory(out, outBytes)
                                          : platform::temporaryDirectory(out, outBytes);
}

// Does nothing until a test sets a step. A step that returns lets the caller go on to its write;
// one that ends the process stops it just before.
void reachAreaWriteStep() {
  if (intervention::areaWriteStep) intervention::areaWriteStep();
}

void reachIndexWriteStep() {
  if (intervention::indexWriteStep) intervention::indexWriteStep();
}

void reachRegistryWriteStep() {
  if (intervention::registryWriteStep) intervention::registryWriteStep();
}

}  // namespace zelvik
