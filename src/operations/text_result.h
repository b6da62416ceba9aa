// What an operation that hands out a text gives back: the text and its
// status. Both forms of an export decide from the status itself: the A form
// returns the text, the W form widens it only when the status says the text
// is the answer. The last errors are written for the host to read, never read
// back to learn how a call went.
#pragma once

#include <cstdint>

namespace zelvik {

struct TextResult {
  const char* text;  // never null: the answer, or the empty text when there is none
  int32_t status;    // CACHE_OK, or why there is no answer
};

}  // namespace zelvik
