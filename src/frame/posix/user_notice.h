// The one line that the POSIX side may write on standard error. The library
// gives its callers codes only; what the user must do about a key, a home or
// a name in the way needs words, and a host that fails every open would
// otherwise repeat them on each. Who may call: any thread.
#pragma once

namespace zelvik::platform::posix {

// Writes "zelvik: " and the formatted text and a line end on standard error,
// at the first call in the process only, in one write so that the line does
// not mix with those of other threads.
__attribute__((format(printf, 1, 2))) void tellUserOnce(const char* format, ...);

}  // namespace zelvik::platform::posix
