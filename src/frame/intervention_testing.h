// What a test sets to replace an intervention point (frame/intervention.h)
// in the programs that link intervention_testing.cpp. Each is null, meaning
// the platform's own service, until a test sets it; a test puts it back to
// null when it is done.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/platform.h"

namespace zelvik::intervention {

extern uint32_t (*tickSource)();                                   // replaces the tick count
extern void (*messageBox)(const char* text, const char* caption);  // replaces the error box
extern void* (*allocateCopy)(size_t bytes);  // replaces malloc for caller copies; null or freeable by free
extern platform::NarrowResult (*narrowConversion)(const char16_t* text, int units, char* out,
                                                  int outBytes);  // replaces the narrowing
extern size_t (*temporaryDirectory)(char* out, size_t outBytes);   // replaces the temporary directory
extern void (*areaWriteStep)();      // called before each write into a record area or its journal
extern void (*indexWriteStep)();     // called before each write into a slot of an index of keys
extern void (*registryWriteStep)();  // called before each write into the registry

}  // namespace zelvik::intervention
