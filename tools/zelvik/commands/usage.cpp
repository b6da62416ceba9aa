/*
 * Derives a command's usage line from its description, so the line follows the option table, and
 * prints it below a usage error.
 */
#include "commands/usage.h"

#include <cstdio>

namespace zelvik_tool {
namespace {

std::string optionsOf(const Command& command) {
  std::string text;
  for (const Option& option : command.options) {
    // Each piece brings its own leading space: " [--port N]", or " [--json]" for a flag, whose
    // valueName is null.
    text += " [--" + std::string(option.name);
    if (option.valueName) text += " " + std::string(option.valueName);
    text += "]";
  }
  return text;
}

}  // namespace

std::string usageLine(const Command& command) {
  std::string line = "usage: zelvik " + std::string(command.name);
  // No arguments means an empty text, never null, as its first character is read.
  if (*command.arguments) line += " " + std::string(command.arguments);
  return line + optionsOf(command) + "\n";
}

int wrongUsage(const Command* command, const std::string& problem) {
  std::fprintf(stderr, "zelvik: %s\n", problem.c_str());
  if (command) {
    std::fprintf(stderr, "%s(see `zelvik %s --help`)\n", usageLine(*command).c_str(), command->name);
  } else {
    std::fprintf(stderr, "usage: zelvik [--dll PATH] [--timeout SECONDS] COMMAND ... (see `zelvik --help`)\n");
  }
  return kWrongUsage;
}

}  // namespace zelvik_tool
