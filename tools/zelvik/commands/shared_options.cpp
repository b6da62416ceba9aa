/*
 * Builds the descriptions of options that several commands share, so that wording and limits stay
 * alike.
 */
#include "commands/shared_options.h"

namespace zelvik_tool {

Option jsonOption() { return flagOption("json", "JSON Lines for scripts (the README has the fields)"); }

Option sizeOption() {
  return numberOption("size", "MB", "the size of a channel made now, 2 to 20 MiB (default 2)", 2, 20);
}

}  // namespace zelvik_tool
