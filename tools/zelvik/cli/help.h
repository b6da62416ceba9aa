// The texts of --help and --version.
#pragma once

#include <string>

#include "commands/command.h"

namespace zelvik_tool {

std::string overviewHelp();
std::string commandHelp(const Command& command);

// The tool's version and, when it could be loaded, the library's.
std::string versionText(const LoadedLibrary& library);

}  // namespace zelvik_tool
