// A number with its noun in the number it takes, "1 pair", "2 pairs",
// "0 pairs", for the texts that people read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelvik {

// `plural` defaults to the singular with an "s"; "process" passes its own.
inline std::string counted(int64_t count, std::string_view singular, std::string_view plural = {}) {
  std::string text = std::to_string(count) + " ";
  if (count == 1 || count == -1) return text.append(singular);
  if (plural.empty()) return text.append(singular).append("s");
  return text.append(plural);
}

}  // namespace zelvik
