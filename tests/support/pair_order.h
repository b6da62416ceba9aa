// Where a pair stored with a value of another size goes in a channel's
// listing: to the end on Linux, where the records are this library's own and
// a change touches only its own record; on Windows it keeps its place and
// what follows it moves, as the bytes other programs share lay it out.
#pragma once

namespace zelvik::test {

#ifdef _WIN32
constexpr bool kResizedPairsGoToTheEnd = false;
#else
constexpr bool kResizedPairsGoToTheEnd = true;
#endif

}  // namespace zelvik::test
