// The texts of --help and --version.
#pragma once

#include <string>

#include "command_line.h"
#include "library.h"

namespace zelvik_tool {

std::string overviewHelp();
std::string commandHelp(const CommandSpec& command);
std::string usageLine(const CommandSpec& command);

// The tool's version and, when it could be loaded, the library's.
std::string versionText(const LoadedLibrary& library);

}  // namespace zelvik_tool
