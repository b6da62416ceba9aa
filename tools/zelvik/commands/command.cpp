/*
 * Builds the option entries that command descriptions list, and answers questions about a parsed
 * command line: which flags, numbers and texts it holds and which exit status a failure gets.
 */
#include "commands/command.h"

#include <algorithm>

namespace zelvik_tool {

Option flagOption(const char* name, const char* help) { return {name, nullptr, help}; }

Option numberOption(const char* name, const char* valueName, const char* help, int32_t smallest, int32_t largest) {
  return {name, valueName, help, Option::Takes::number, smallest, largest};
}

Option textOption(const char* name, const char* valueName, const char* help) {
  return {name, valueName, help, Option::Takes::text};
}

bool Invocation::hasFlag(const std::string& name) const {
  return std::find(flags.begin(), flags.end(), name) != flags.end();
}

int32_t Invocation::number(const std::string& name, int32_t otherwise) const {
  const auto found = numbers.find(name);
  return found == numbers.end() ? otherwise : found->second;
}

// The pointer leads into the texts map, so it must not outlive this Invocation.
const std::string* Invocation::text(const std::string& name) const {
  const auto found = texts.find(name);
  return found == texts.end() ? nullptr : &found->second;
}

// A command's function takes precedence over its fixed status; with no command the answer is
// kFailed.
int Invocation::failureStatus() const {
  if (command == nullptr) return kFailed;
  return command->failureStatusWith ? command->failureStatusWith(*this) : command->failureStatus;
}

}  // namespace zelvik_tool
