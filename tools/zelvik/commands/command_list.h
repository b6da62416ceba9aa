// Every command of the tool. Each one's description (command.h) is made
// by the file that runs it, named beside it here; a command that this build
// is without is made by unbuilt_command.h instead, from the list in
// tools/CMakeLists.txt.
#pragma once

#include <vector>

#include "commands/command.h"

namespace zelvik_tool {

// In the order the help lists them.
const std::vector<const Command*>& allCommands();

const Command& channelsCommand();  // registry_commands.cpp
const Command& removeCommand();    // registry_commands.cpp
const Command& dumpCommand();      // channel_commands.cpp
const Command& loadCommand();      // channel_commands.cpp
const Command& getCommand();       // pair_commands.cpp
const Command& setCommand();       // pair_commands.cpp
const Command& incrCommand();      // increment_command.cpp
const Command& delCommand();       // pair_commands.cpp
const Command& existsCommand();    // pair_commands.cpp
const Command& countCommand();     // pair_commands.cpp
const Command& wipeCommand();      // pair_commands.cpp
const Command& checkCommand();     // check_command.cpp
const Command& watchCommand();     // live_commands.cpp
const Command& holdCommand();      // live_commands.cpp
const Command& mirrorCommand();    // mirror_command.cpp
const Command& serveCommand();     // serve_command.cpp
const Command& crc32Command();     // hash_commands.cpp
const Command& md5Command();       // hash_commands.cpp

}  // namespace zelvik_tool
