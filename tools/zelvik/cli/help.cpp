/*
 * Puts together the texts for the general help, the help of one command and the version, and
 * returns them as strings for the caller to print. The command list and the option tables come
 * from the commands' own descriptions, while the global options and exit statuses are written out
 * here and must be kept in step with the parser by hand.
 */
#include "cli/help.h"

#include <algorithm>
#include <cstdio>

#include "commands/command_list.h"
#include "commands/usage.h"
#include "host/host.h"

namespace zelvik_tool {
namespace {

// Fills up with spaces on the right and never cuts: a text longer than `width` comes back
// unchanged.
std::string padded(std::string text, size_t width) {
  text.resize(std::max(width, text.size()), ' ');
  return text;
}

}  // namespace

std::string overviewHelp() {
  std::string text =
      "zelvik: look into and change the channels of the zelvik library, the small\n"
      "key/value stores of text that processes on this machine share.\n\n"
      "usage: zelvik [--dll PATH] [--timeout SECONDS] COMMAND [ARGUMENTS] [OPTIONS]\n\ncommands:\n";
  for (const Command* command : allCommands()) {
    const std::string call = std::string(command->name) + " " + command->arguments;
    // "get CHANNEL KEY" has 15 characters and gets 11 spaces. A call of 26 characters or more
    // would leave no space before its summary.
    text += "  " + padded(call, 26) + command->summary + "\n";
  }
  text +=
      "\noptions:\n"
      "  --dll PATH                the library file to use\n"
      "  --timeout SECONDS         the longest wait for a lock that another process\n"
      "                            holds (default 5, 0: no limit); then the command\n"
      "                            fails and says which lock is held, and by whom\n"
      "  -h, --help                this text; `zelvik help COMMAND` or\n"
      "                            `zelvik COMMAND --help` for one command\n"
      "  --version                 the versions of the tool and of the library\n\n";
  // This part comes from the host layer, which also picks the default library, so the text can
  // differ by platform.
  text += std::string(host::defaultLibraryHelp()) + "\n\n";
  text +=
      "A channel lives only while some process holds it open; `zelvik hold CHANNEL`\n"
      "keeps one open.\n\n"
      "Exit status: 0 on success, 1 when an operation failed or a lock was held\n"
      "past --timeout, 2 on wrong usage (`exists` and `set --if-absent` or\n"
      "`--if-equal`: 0 yes, 1 no, 2 when it could not tell).\n";
  return text;
}

std::string commandHelp(const Command& command) {
  std::string text = usageLine(command) + "\n" + command.details + "\n";
  if (!command.options.empty()) {
    text += "\noptions:\n";
    // Kept in the same order as command.options, because the last loop reads both with one index.
    std::vector<std::string> calls;
    for (const Option& option : command.options)
      calls.push_back("--" + std::string(option.name) + (option.valueName ? " " + std::string(option.valueName) : ""));
    // The helps start in one column, two spaces after the longest call.
    size_t width = 16;
    // The column is at least 16 wide: "--interval MS" has 13 characters and needs 15, so 16 stays,
    // while a call of 17 characters widens it to 19.
    for (const std::string& call : calls) width = std::max(width, call.size() + 2);
    for (size_t i = 0; i < calls.size(); ++i) text += "  " + padded(calls[i], width) + command.options[i].help + "\n";
  }
  text +=
      "\nglobal options: --dll PATH, the library file to use; --timeout SECONDS, the\n"
      "longest wait for a lock that another process holds (see `zelvik --help`).\n";
  return text;
}

// Also works with a library that failed to load: main prints this text first and reports the
// failure afterwards.
std::string versionText(const LoadedLibrary& library) {
  std::string text = "zelvik " ZELVIK_TOOL_VERSION "\n";
  // Guards the call through the exports below, which is made only for a loaded library.
  if (library) {
    text += "library " + library.path + ", version " + std::to_string(zelvik::version(library.exports)) + "\n";
  }
  return text;
}

}  // namespace zelvik_tool
