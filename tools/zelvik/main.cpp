// zelvik: the command-line tool. It works through the library's exports
// only, as any host program does.
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "help.h"
#include "host.h"
#include "messages.h"

using namespace zelvik_tool;

namespace {

// The command is null when the parser recognised none; the general usage line then takes the place
// of the command's own.
int wrongUsage(const ParsedCommandLine& parsed) {
  std::fprintf(stderr, "zelvik: %s\n", parsed.usageError.c_str());
  const CommandSpec* command = parsed.invocation.command;
  if (command) {
    std::fprintf(stderr, "%s(see `zelvik %s --help`)\n", usageLine(*command).c_str(), command->name);
  } else {
    std::fprintf(stderr, "usage: zelvik [--dll PATH] COMMAND ... (see `zelvik --help`)\n");
  }
  return kWrongUsage;
}

LoadedLibrary chosenLibrary(const Invocation& invocation) {
  return invocation.dllPath.empty() ? host::defaultLibrary() : loadLibrary(invocation.dllPath);
}

// The order of the steps matters: help is answered before usage errors are looked at and before a
// library is loaded, so it works without either being right.
int run(int argc, char** argv) {
  host::useBinaryOutput();
  const ParsedCommandLine parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), allCommands());
  const Invocation& invocation = parsed.invocation;
  if (invocation.help) {
    const std::string text = invocation.command ? commandHelp(*invocation.command) : overviewHelp();
    std::fputs(text.c_str(), stdout);
    return kSucceeded;
  }
  // A usage error does not stop a version request, which runs no command. Past this point, any
  // other invocation must have its command set, as the last line uses it unchecked.
  if (!parsed.usageError.empty() && !invocation.version) return wrongUsage(parsed);

  const LoadedLibrary library = chosenLibrary(invocation);
  // Printed before the library is checked, so the version text appears even when loading failed;
  // the exit code then still tells of the failure.
  if (invocation.version) std::fputs(versionText(library).c_str(), stdout);
  if (!library) return fail("cannot use the library " + library.path + ": " + library.problem);
  if (invocation.version) return kSucceeded;
  return invocation.command->run(invocation, library.exports);
}

}  // namespace

// Turns an escaped standard exception into a message and an exit code, where it would otherwise
// terminate the process.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    return fail(std::string("internal error: ") + error.what());
  }
}
