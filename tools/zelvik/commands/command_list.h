// Every command of the tool. Each one's description (command_spec.h) is made
// by the file that runs it, named beside it here; a command that this build
// is without is made by unbuilt_command.h instead, from the list in
// tools/CMakeLists.txt.
#pragma once

#include <vector>

#include "commands/command_spec.h"

namespace zelvik_tool {

// In the order the help lists them.
const std::vector<const CommandSpec*>& allCommands();

const CommandSpec& channelsCommand();  // registry_commands.cpp
const CommandSpec& removeCommand();    // registry_commands.cpp
const CommandSpec& dumpCommand();      // channel_commands.cpp
const CommandSpec& loadCommand();      // channel_commands.cpp
const CommandSpec& getCommand();       // pair_commands.cpp
const CommandSpec& setCommand();       // pair_commands.cpp
const CommandSpec& incrCommand();      // increment_command.cpp
const CommandSpec& delCommand();       // pair_commands.cpp
const CommandSpec& existsCommand();    // pair_commands.cpp
const CommandSpec& countCommand();     // pair_commands.cpp
const CommandSpec& wipeCommand();      // pair_commands.cpp
const CommandSpec& checkCommand();     // check_command.cpp
const CommandSpec& watchCommand();     // live_commands.cpp
const CommandSpec& holdCommand();      // live_commands.cpp
const CommandSpec& mirrorCommand();    // mirror_command.cpp
const CommandSpec& serveCommand();     // serve_command.cpp
const CommandSpec& crc32Command();     // hash_commands.cpp
const CommandSpec& md5Command();       // hash_commands.cpp

}  // namespace zelvik_tool
