// A view of one channel's index of its keys (store/index/key_index.h) in this
// process, apart from the index itself so that the record area's changes can
// carry one.
#pragma once

#include <cstdint>

namespace zelvik {

// Base null when there is none (Windows, where other programs write the
// area without one).
struct KeyIndex {
  uint8_t* base = nullptr;
  uint32_t size = 0;
};

}  // namespace zelvik
