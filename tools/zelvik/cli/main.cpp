// zelvik: the command-line tool. It works through the library's exports,
// as any host program does, and looks at the channels' shared memory itself
// where the question is who holds it. No step waits for another process
// longer than --timeout (wait_limit.h).
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/help.h"
#include "commands/command_list.h"
#include "commands/usage.h"
#include "host/host.h"
#include "inspect/wait_limit.h"
#include "output/messages.h"

using namespace zelvik_tool;

namespace {

LoadedLibrary chosenLibrary(const Invocation& invocation) {
  return invocation.dllPath.empty() ? host::defaultLibrary() : loadLibrary(invocation.dllPath);
}

// `failureStatus` is set to the exit status that a failure of the command
// has, once the command is known.
int run(int argc, char** argv, int& failureStatus) {
  host::useBinaryStreams();
  const ParsedCommandLine parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), allCommands());
  const Invocation& invocation = parsed.invocation;
  if (invocation.command) failureStatus = invocation.failureStatus();
  if (invocation.help && parsed.usageError.empty()) {
    const std::string text = invocation.command ? commandHelp(*invocation.command) : overviewHelp();
    std::fputs(text.c_str(), stdout);
    return kSucceeded;
  }
  if (!parsed.usageError.empty() && !invocation.version) return wrongUsage(invocation.command, parsed.usageError);

  LoadedLibrary library = chosenLibrary(invocation);
  if (invocation.version) std::fputs(versionText(library).c_str(), stdout);
  if (!library) {
    fail("cannot use the library " + library.path + ": " + library.problem);
    return failureStatus;
  }
  if (invocation.version) return kSucceeded;
  const WaitLimit limit(invocation.number(timeoutOption().name, kDefaultTimeoutSeconds), library.path, failureStatus);
  library.exports = watchedExports(library.exports);
  return invocation.command->run(invocation, library);
}

}  // namespace

int main(int argc, char** argv) {
  int failureStatus = kFailed;
  try {
    return run(argc, argv, failureStatus);
  } catch (const std::exception& error) {
    fail(std::string("internal error: ") + error.what());
    return failureStatus;
  }
}
