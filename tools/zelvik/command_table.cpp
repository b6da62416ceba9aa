// What each command takes and what its --help says.
#include "commands.h"

namespace zelvik_tool {

const std::vector<CommandSpec>& allCommands() {
  static const std::vector<CommandSpec> commands = {
      {"channels", "", 0, 0, {}, "the open channels of all processes",
       "Lists the channels that are open in any process, one row each: its position\n"
       "in the registry, its name, its number of pairs, and the bytes its pairs take\n"
       "(an 8-byte header, and 20 bytes a pair besides its key and value). The\n"
       "capacity, 2 to 20 MiB, is fixed by the process that made the channel and is\n"
       "not visible to others.",
       runChannels},
      {"dump", "CHANNEL", 1, 1, {{"json", nullptr, "one JSON object a line, for scripts"}},
       "every pair with its age, as a table or JSON Lines",
       "Shows every pair of CHANNEL in position order, with the milliseconds since it\n"
       "was last stored, as an aligned table. Bytes that a terminal cannot show are\n"
       "escaped (\\n, \\t, \\xNN, \\\\), and long values are cut to fit the screen.\n"
       "With --json each pair is one line {\"position\",\"key\",\"value\",\"age_ms\"},\n"
       "whole and in pure ASCII; a key or value that is not valid UTF-8 also comes\n"
       "as \"key_hex\" or \"value_hex\", its exact bytes.",
       runDump},
      {"get", "CHANNEL KEY", 2, 2, {}, "the value of a key",
       "Prints the value of KEY in CHANNEL, its bytes as they are. Fails when there\n"
       "is no such key.",
       runGet},
      {"set", "CHANNEL KEY VALUE", 3, 3, {}, "stores a pair",
       "Stores VALUE under KEY in CHANNEL, replacing the value that is there. A\n"
       "channel lives only while some process holds it open: when no other process\n"
       "holds CHANNEL, the pair vanishes as soon as this command exits (keep the\n"
       "channel open with `zelvik hold CHANNEL`). Put -- before a KEY or VALUE\n"
       "that starts with --.",
       runSet},
      {"del", "CHANNEL KEY", 2, 2, {}, "deletes a pair",
       "Deletes the pair of KEY from CHANNEL. Fails when there is no such key.", runDelete},
      {"exists", "CHANNEL KEY", 2, 2, {}, "whether a key is stored",
       "Prints yes or no; the exit status is 0 for yes and 1 for no, as for grep.", runExists},
      {"count", "CHANNEL", 1, 1, {}, "the number of pairs", "Prints the number of pairs in CHANNEL.", runCount},
      {"wipe", "CHANNEL PREFIX", 2, 2, {}, "deletes every pair whose key starts with PREFIX",
       "Deletes every pair of CHANNEL whose key starts with PREFIX, and prints how\n"
       "many went. The empty PREFIX (\"\") deletes every pair.",
       runWipe},
      {"check", "CHANNEL", 1, 1, {{"repair", nullptr, "cut a damaged channel back to its whole records"}},
       "whether a channel's bytes are whole",
       "Checks the bytes of CHANNEL under its data lock: the records cover the used\n"
       "bytes exactly, the count agrees, every record's check words agree with its\n"
       "lengths, no key repeats and no text holds a zero byte. Prints whether the\n"
       "channel is whole and where each problem lies; the exit status is 0 when it\n"
       "is whole and 1 when it is damaged. Damage is what a stray write into the\n"
       "memory leaves (a change that a killed process left cut short is completed\n"
       "from the channel's journal by the next one to take the lock, this check\n"
       "included); a damaged channel refuses new keys (code -10), since they would\n"
       "land where no search finds them. With --repair the records from the first\n"
       "damaged one on are dropped and the header is set to what is left, which is\n"
       "printed; the exit status stays 1. Use it when `set` fails with code -10 or\n"
       "check reports damage, once the processes that wrote the channel are done\n"
       "with the pairs that will be dropped.",
       runCheck},
      {"watch",
       "CHANNEL",
       1,
       1,
       {{"interval", "MS", "milliseconds between two frames (default 500)", 10, 3600000},
        {"frames", "N", "stop after N frames (default: until Ctrl-C)", 1, 1000000}},
       "a live view of a channel",
       "Shows the pairs of CHANNEL with their ages and redraws them in place every\n"
       "MS milliseconds; a * marks a pair whose value changed since the frame\n"
       "before. Ctrl-C ends it. When the output is no terminal, the frames follow\n"
       "each other. Watching holds the channel open.",
       runWatch},
      {"hold", "CHANNEL", 1, 1, {{"size", "MB", "the size of a channel made now, 2 to 20 MiB (default 2)", 2, 20}},
       "keeps a channel open until interrupted",
       "Opens CHANNEL, making it when no process holds it, and keeps it open until\n"
       "Ctrl-C: a channel, and every pair in it, lives only while some process\n"
       "holds it open. The size applies only when the channel is made now.",
       runHold},
      {"crc32", "TEXT", 1, 1, {}, "the CRC-32 of a text",
       "Prints the CRC-32 (as zlib computes it) of the bytes of TEXT, as 8\n"
       "hexadecimal digits.",
       runCrc32},
      {"md5", "TEXT", 1, 1, {}, "the MD5 digest of a text",
       "Prints the MD5 digest of the bytes of TEXT as 32 upper-case hexadecimal\n"
       "digits.",
       runMd5},
  };
  return commands;
}

}  // namespace zelvik_tool
