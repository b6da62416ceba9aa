// The points where a test build can intervene: the services below are the
// platform's own in the product, and a test program can replace each of them
// (frame/intervention_testing.h) to cross a tick wrap, record what a message
// box says, fail an allocation or a conversion, send the fault log somewhere
// fresh, or end the process before a write into a channel's bytes or into the
// registry, as a crash would (or write there itself, as a stray write would).
//
// The code that calls them is compiled once. Which definitions it gets is
// decided when a program is linked: the shared library, the tool and the
// benchmarks link intervention_direct.cpp, which only passes each call on to
// the platform; the unit and reliability tests link intervention_testing.cpp.
// The product therefore carries nothing a test could turn.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/platform.h"

namespace zelvik {

// The tick count that a store stamps.
uint32_t currentTick();
void showErrorBox(const char* text, const char* caption);
// The heap behind copies handed to callers: null, or freeable by free().
void* allocateCopy(size_t bytes);
platform::NarrowResult narrowToThreadCodePage(const char16_t* text, int units, char* out, int outBytes);
size_t temporaryDirectory(char* out, size_t outBytes);
// Reached before each write of a change into a record area or its journal,
// before each write into a slot of a channel's index of its keys, and before
// each write into the registry of open channels.
void reachAreaWriteStep();
void reachIndexWriteStep();
void reachRegistryWriteStep();

}  // namespace zelvik
