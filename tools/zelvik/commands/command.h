// What a command of the tool is: its name, the arguments and options it
// takes, its help, and the function that runs it. Each command's file makes
// its own description beside the code that runs it (command_list.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/loaded_library.h"
#include "output/exit_status.h"

namespace zelvik_tool {

// An option of one command: a flag, or one that takes a value, a whole
// number in a range or a text.
struct Option {
  enum class Takes { nothing, number, text };
  const char* name;       // without the leading "--"
  const char* valueName;  // as the help shows it, "MS"; null for a flag
  const char* help;
  Takes takes = Takes::nothing;
  int32_t smallest = 0;  // the range of a number
  int32_t largest = 0;
};

Option flagOption(const char* name, const char* help);
Option numberOption(const char* name, const char* valueName, const char* help, int32_t smallest, int32_t largest);
Option textOption(const char* name, const char* valueName, const char* help);

struct Invocation;

struct Command {
  const char* name;
  const char* arguments;  // as shown in the usage line, "CHANNEL KEY VALUE"
  int fewestArguments;
  int mostArguments;
  std::vector<Option> options;
  const char* summary;  // one line for the list of commands
  const char* details;  // the body of `zelvik COMMAND --help`
  int (*run)(const Invocation&, const LoadedLibrary&);
  int failureStatus = kFailed;  // the exit status when an operation fails
  // When the options decide it instead (`set --if-absent` answers a
  // question, as `exists` does): the exit status of a failure.
  int (*failureStatusWith)(const Invocation&) = nullptr;
  // Set for a command that this tool is built without (unbuilt_command.h):
  // it takes any arguments and options, and every run says why it is
  // missing.
  const char* missingBecause = nullptr;
};

struct Invocation {
  const Command* command = nullptr;  // null when none was given
  std::vector<std::string> arguments;
  std::map<std::string, int32_t> numbers;    // options with a number, checked; --timeout too
  std::map<std::string, std::string> texts;  // options with a text
  std::vector<std::string> flags;            // options without a value
  std::string dllPath;                       // empty: the default library
  bool help = false;
  bool version = false;

  bool hasFlag(const std::string& name) const;
  int32_t number(const std::string& name, int32_t otherwise) const;
  const std::string* text(const std::string& name) const;  // null when not given

  // The exit status that a failure of the command has.
  int failureStatus() const;
};

}  // namespace zelvik_tool
