// The POSIX side of the platform seam.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/platform.h"

namespace zelvik::platform {

uint32_t tickCount() {
  // The monotonic clock is not moved when the date is set, so a difference of two ticks measures
  // elapsed time.
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Seconds are widened before the multiplication so that the product cannot overflow a narrower
  // type; 5 s and 250999999 ns give 5250, the part millisecond dropped.
  const uint64_t millis = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  // Keeps the low 32 bits, so the count returns to 0 after 4294967296 ms, about 49.7 days;
  // unsigned subtraction still works across that point: 5 - 4294967290 gives 11.
  return static_cast<uint32_t>(millis);
}

}  // namespace zelvik::platform

// Placeholder services until the POSIX side is complete; they report failure.
namespace zelvik::platform {
OsHandle openMapping(const char*, uint32_t) { return nullptr; }
MappedView mapView(OsHandle) { return {}; }
void unmapView(MappedView) {}
void closeMapping(OsHandle) {}
OsHandle openMutex(const char*) { return nullptr; }
void lockMutex(OsHandle) {}
void unlockMutex(OsHandle) {}
void closeMutex(OsHandle) {}
uint8_t* processSharedSection() { return nullptr; }
CalendarTime currentUtcTime() { return {}; }
int64_t fileTimeOf(const CalendarTime&) { return 0; }
NarrowResult narrowToThreadCodePage(const char16_t*, int, char*, int) { return {}; }
int widenFromSystemCodePage(const char*, char16_t* out, int outUnits) { if (outUnits > 0) out[0] = 0; return 0; }
// Counts UTF-16 units, so a surrogate pair adds 2; `text` must be non-null and terminated, since
// nothing else ends the loop.
int wideLength(const char16_t* text) { int n = 0; while (text[n]) ++n; return n; }
size_t temporaryDirectory(char*, size_t) { return 0; }
const char* faultLogFileName() { return "/zelvik.elog"; }
bool describeAddress(uintptr_t, uintptr_t*, char*, size_t) { return false; }
SystemDescription describeSystem() { return {}; }
void showErrorBox(const char* text, const char* caption) { std::fprintf(stderr, "%s: %s\n", caption, text); }
}  // namespace zelvik::platform
