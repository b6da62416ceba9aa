// Calendar time as Unix seconds. No state: safe on any number of threads.
#pragma once

#include <cstdint>

#include "frame/platform.h"

namespace zelvik {

// Whole seconds from 1970-01-01 00:00:00 UTC to `utc`, negative before it,
// the fraction truncated toward zero. The epoch goes through the same
// calendar conversion as `utc`, so the two can never disagree on it.
int64_t systemTimeToUnix(const platform::CalendarTime& utc);

// The current UTC time in whole Unix seconds: the milliseconds are dropped
// first, so every call within one second gives the same value.
int64_t currentUnixTime();

}  // namespace zelvik
