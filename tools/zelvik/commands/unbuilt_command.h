// A command that this tool is built without, since the library it needs is
// not built for this platform: it is listed all the same, takes whatever it
// is given, and says why it is missing. tools/CMakeLists.txt decides which
// commands are built, and makes the description of each one it leaves out
// with unbuiltCommand().
#pragma once

#include "commands/command.h"

namespace zelvik_tool {

// `why` finishes "This tool is built without `zelvik NAME`: ...", and
// stays with the tool.
Command unbuiltCommand(const char* name, const char* why);

}  // namespace zelvik_tool
