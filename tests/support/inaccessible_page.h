// Memory that faults: a page this process reserves with no access and keeps
// reserved, so that every read or write through it faults and nothing else is
// ever mapped there (a page that was freed could be handed out again).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelvik::test {

// The same page on every call.
uint8_t* inaccessiblePage();
constexpr size_t kInaccessiblePageBytes = 4096;

}  // namespace zelvik::test
