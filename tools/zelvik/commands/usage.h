// A command's usage line, and the report of wrong usage that a command
// makes when its arguments do not go together.
#pragma once

#include <string>

#include "commands/command.h"

namespace zelvik_tool {

// "usage: zelvik get CHANNEL KEY [--json] [--raw]", and a newline.
std::string usageLine(const Command& command);

// Prints what is wrong with the command line, the usage of `command` (null:
// none was named) and where the help is, and returns kWrongUsage.
int wrongUsage(const Command* command, const std::string& problem);

}  // namespace zelvik_tool
