// ANSI text of the system's code page (UTF-8 on POSIX) turned into UTF-16,
// for the W exports' text results. Pure function, safe on any thread.
#pragma once

namespace zelvik {

// A new malloc'd NUL-terminated UTF-16 copy of `text` (not null), which the
// caller owns and releases with free(); the caller decides where it lives
// (a handle's string pool, as a rule). Null when no block can be had or the
// text cannot be converted.
char16_t* widenText(const char* text);

}  // namespace zelvik
