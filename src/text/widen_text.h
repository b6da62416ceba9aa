// ANSI text of the system's code page (UTF-8 on POSIX) turned into UTF-16,
// for the W exports' text results. Pure functions, safe on any thread; the
// caller decides where the copy lives (a handle's string pool, as a rule).
#pragma once

#include <cstddef>

namespace zelvik {

// The units that the UTF-16 copy of a text of `length` bytes needs at most,
// its terminator included: every ANSI byte makes at most one unit.
inline size_t widenedUnits(size_t length) { return length + 1; }

// Writes the NUL-terminated UTF-16 copy of `text`, `length` bytes before its
// NUL, into `out`, which holds widenedUnits(length) units. False when the
// text cannot be converted.
bool widenTextInto(const char* text, size_t length, char16_t* out);

}  // namespace zelvik
