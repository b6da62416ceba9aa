// The command line: `zelvik [--dll PATH] COMMAND ARGUMENTS [OPTIONS]`, with
// --help (-h, `zelvik help [COMMAND]`) and --version, checked against the
// commands' own descriptions.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "library.h"

namespace zelvik_tool {

enum ExitStatus { kSucceeded = 0, kFailed = 1, kWrongUsage = 2 };

// `exists` answers "no" with 1, so its failures exit with 2, as grep's do.
constexpr int kUnanswered = 2;

// An option of one command: a flag, or one that takes a value, a whole
// number in a range or a text.
struct OptionSpec {
  enum class Takes { nothing, number, text };
  const char* name;       // without the leading "--"
  const char* valueName;  // as the help shows it, "MS"; null for a flag
  const char* help;
  Takes takes = Takes::nothing;
  int32_t smallest = 0;  // the range of a number
  int32_t largest = 0;
};

OptionSpec flagOption(const char* name, const char* help);
OptionSpec numberOption(const char* name, const char* valueName, const char* help, int32_t smallest,
                        int32_t largest);
OptionSpec textOption(const char* name, const char* valueName, const char* help);

struct Invocation;

struct CommandSpec {
  const char* name;
  const char* arguments;  // as shown in the usage line, "CHANNEL KEY VALUE"
  int fewestArguments;
  int mostArguments;
  std::vector<OptionSpec> options;
  const char* summary;  // one line for the list of commands
  const char* details;  // the body of `zelvik COMMAND --help`
  int (*run)(const Invocation&, const LoadedLibrary&);
  int failureStatus = kFailed;  // the exit status when an operation fails
};

struct Invocation {
  const CommandSpec* command = nullptr;  // null when none was given
  std::vector<std::string> arguments;
  std::map<std::string, int32_t> numbers;   // options with a number, checked
  std::map<std::string, std::string> texts;  // options with a text
  std::vector<std::string> flags;            // options without a value
  std::string dllPath;                       // empty: the default library
  bool help = false;
  bool version = false;

  bool hasFlag(const std::string& name) const;
  int32_t number(const std::string& name, int32_t otherwise) const;
  const std::string* text(const std::string& name) const;  // null when not given
};

struct ParsedCommandLine {
  Invocation invocation;
  std::string usageError;  // empty when the command line is well formed
};

// Arguments that start with "--" are options, anywhere after the command,
// and so is -h; every other word is an argument, so that a key or value may
// start with a single dash. After a lone "--" everything is an argument, so
// that a value may start with "--" too.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& words,
                                   const std::vector<CommandSpec>& commands);

}  // namespace zelvik_tool
