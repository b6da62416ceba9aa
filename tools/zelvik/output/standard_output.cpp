/*
 * Writes by length, so the view needs no terminator.
 */
#include "output/standard_output.h"

#include <cstdio>

namespace zelvik_tool {

void writeOut(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

}  // namespace zelvik_tool
