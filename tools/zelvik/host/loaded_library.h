// The zelvik library file the tool works through: its exports, found by
// name, and where it came from.
#pragma once

#include <string>

#include "zelvik.hpp"

namespace zelvik_tool {

struct LoadedLibrary {
  zelvik::Exports exports;
  std::string path;     // the file, for --version and error messages
  std::string problem;  // why it could not be used; empty when it can

  explicit operator bool() const { return problem.empty(); }
};

// Loads the library file at `path` and finds every export the tool calls.
LoadedLibrary loadLibrary(const std::string& path);

}  // namespace zelvik_tool
