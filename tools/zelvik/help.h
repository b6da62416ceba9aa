// The texts of --help and --version, and the report of wrong usage.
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

// Prints what is wrong with the command line, the usage of `command` (null:
// none was named) and where the help is, and returns kWrongUsage.
int wrongUsage(const CommandSpec* command, const std::string& problem);

}  // namespace zelvik_tool
