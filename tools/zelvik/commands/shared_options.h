// The options that several commands take, alike in each.
#pragma once

#include "commands/command.h"

namespace zelvik_tool {

// --json: JSON Lines for scripts.
Option jsonOption();

// --size MB: the size of a channel that the command makes.
Option sizeOption();

}  // namespace zelvik_tool
