// The command line: `zelvik [--dll PATH] COMMAND ARGUMENTS [OPTIONS]`, with
// --help and --version, checked against the commands' own descriptions.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "zelvik.hpp"

namespace zelvik_tool {

enum ExitStatus { kSucceeded = 0, kFailed = 1, kWrongUsage = 2 };

// An option of one command. One with a `valueName` takes an integer from
// `smallest` to `largest`; one without is a flag.
struct OptionSpec {
  const char* name;  // without the leading "--"
  const char* valueName;
  const char* help;
  int32_t smallest = 0;
  int32_t largest = 0;
};

struct Invocation;

struct CommandSpec {
  const char* name;
  const char* arguments;  // as shown in the usage line, "CHANNEL KEY VALUE"
  int fewestArguments;
  int mostArguments;
  std::vector<OptionSpec> options;
  const char* summary;  // one line for the list of commands
  const char* details;  // the body of `zelvik COMMAND --help`
  int (*run)(const Invocation&, const zelvik::Exports&);
};

struct Invocation {
  const CommandSpec* command = nullptr;  // null when none was given
  std::vector<std::string> arguments;
  std::map<std::string, int32_t> values;  // options with a value, checked
  std::vector<std::string> flags;         // options without one
  std::string dllPath;                    // empty: the default library
  bool help = false;
  bool version = false;

  bool hasFlag(const std::string& name) const;
  int32_t value(const std::string& name, int32_t otherwise) const;
};

struct ParsedCommandLine {
  Invocation invocation;
  std::string usageError;  // empty when the command line is well formed
};

// Arguments that start with "--" are options, anywhere after the command;
// after a lone "--" everything is an argument, so that a value may start
// with "--".
ParsedCommandLine parseCommandLine(const std::vector<std::string>& words,
                                   const std::vector<CommandSpec>& commands);

}  // namespace zelvik_tool
