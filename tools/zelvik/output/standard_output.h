// Bytes to standard output, as they are: a value may hold any byte but zero,
// and is printed whole, newlines and all.
#pragma once

#include <string_view>

namespace zelvik_tool {

void writeOut(std::string_view bytes);

}  // namespace zelvik_tool
