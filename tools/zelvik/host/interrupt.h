// Ending a long-running command cleanly: Ctrl-C (and a polite kill) only
// raise a flag, which the command's loop reads between two steps, so that
// it closes its channel and restores the terminal before it exits.
#pragma once

#include <cstdint>

namespace zelvik_tool {

// From now on Ctrl-C, SIGTERM, SIGHUP (a closing terminal) and Ctrl-Break,
// where the system has them, raise the flag instead of ending the process.
void catchInterrupts();

bool interrupted();

// Waits `milliseconds`, or less when an interrupt comes first.
void pauseUnlessInterrupted(int32_t milliseconds);

}  // namespace zelvik_tool
