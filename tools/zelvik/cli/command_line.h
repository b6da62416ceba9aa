// The command line: `zelvik [--dll PATH] [--timeout SECONDS] COMMAND
// ARGUMENTS [OPTIONS]`, with --help (-h, `zelvik help [COMMAND]`) and
// --version, checked against the commands' own descriptions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/command.h"

namespace zelvik_tool {

// How long a command waits for a lock that another process holds, unless
// --timeout says otherwise, and the longest --timeout (a day).
constexpr int32_t kDefaultTimeoutSeconds = 5;
constexpr int32_t kLongestTimeoutSeconds = 86400;

// --timeout SECONDS, which every command takes, like --dll: how long a
// step may wait for a lock that another process holds (0: without a limit).
const Option& timeoutOption();

struct ParsedCommandLine {
  Invocation invocation;
  std::string usageError;  // empty when the command line is well formed
};

// Arguments that start with "--" are options, anywhere after the command,
// and so is -h; every other word is an argument, so that a key or value may
// start with a single dash. After a lone "--" everything is an argument, so
// that a value may start with "--" too.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& words, const std::vector<const Command*>& commands);

}  // namespace zelvik_tool
