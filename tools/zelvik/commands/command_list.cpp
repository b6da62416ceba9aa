/*
 * Gathers the commands' descriptions into one list of pointers, built on the first call; this
 * works because each description is a static that outlives its function call.
 */
#include "commands/command_list.h"

namespace zelvik_tool {

const std::vector<const Command*>& allCommands() {
  static const std::vector<const Command*> commands = {
      &channelsCommand(), &dumpCommand(),   &loadCommand(),   &getCommand(),   &setCommand(),   &incrCommand(),
      &delCommand(),      &existsCommand(), &countCommand(),  &wipeCommand(),  &checkCommand(), &removeCommand(),
      &watchCommand(),    &holdCommand(),   &mirrorCommand(), &serveCommand(), &crc32Command(), &md5Command(),
  };
  return commands;
}

}  // namespace zelvik_tool
