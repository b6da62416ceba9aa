// The options that several commands take, alike in each.
#pragma once

#include "commands/command_spec.h"

namespace zelvik_tool {

// --json: JSON Lines for scripts.
OptionSpec jsonOption();

// --size MB: the size of a channel that the command makes.
OptionSpec sizeOption();

}  // namespace zelvik_tool
