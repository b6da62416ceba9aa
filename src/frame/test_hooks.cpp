/*
 * Defines the hooks as null pointers, so the header's inline wrappers keep their default behaviour
 * until a test sets one.
 */
#include "frame/test_hooks.h"

#ifdef ZELVIK_TESTING
namespace zelvik::testhooks {
uint32_t (*tickSource)() = nullptr;
void (*messageBox)(const char* text, const char* caption) = nullptr;
void* (*allocateCopy)(size_t bytes) = nullptr;
platform::NarrowResult (*narrowConversion)(const char16_t* text, int units, char* out, int outBytes) = nullptr;
size_t (*temporaryDirectory)(char* out, size_t outBytes) = nullptr;
void (*areaWriteStep)() = nullptr;
}  // namespace zelvik::testhooks
#endif
