// How often the benchmarks give pooled strings back: every export benchmark
// that receives text calls cacheCleanup after this many results, and the
// floor's heap copy frees its copies at the same pace, so both pay the same
// share of allocation, pool growth and release per call.
#pragma once

#include <cstddef>

namespace zelvik::bench {
constexpr size_t kCleanupEvery = 256;
}
