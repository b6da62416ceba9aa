// The tool's commands: their descriptions (usage, options, help) and the
// functions that run them. Each run function returns an exit status.
#pragma once

#include <vector>

#include "command_line.h"

namespace zelvik_tool {

const std::vector<CommandSpec>& allCommands();

// Grouped by what they work on.
int runChannels(const Invocation& invocation, const LoadedLibrary& library);
int runRemove(const Invocation& invocation, const LoadedLibrary& library);

int runDump(const Invocation& invocation, const LoadedLibrary& library);
int runLoad(const Invocation& invocation, const LoadedLibrary& library);

int runGet(const Invocation& invocation, const LoadedLibrary& library);
int runSet(const Invocation& invocation, const LoadedLibrary& library);
int runDelete(const Invocation& invocation, const LoadedLibrary& library);
int runExists(const Invocation& invocation, const LoadedLibrary& library);
int runCount(const Invocation& invocation, const LoadedLibrary& library);
int runWipe(const Invocation& invocation, const LoadedLibrary& library);

int runCheck(const Invocation& invocation, const LoadedLibrary& library);

int runWatch(const Invocation& invocation, const LoadedLibrary& library);
int runHold(const Invocation& invocation, const LoadedLibrary& library);
int runMirror(const Invocation& invocation, const LoadedLibrary& library);

#ifndef _WIN32
int runServe(const Invocation& invocation, const LoadedLibrary& library);
#endif

int runCrc32(const Invocation& invocation, const LoadedLibrary& library);
int runMd5(const Invocation& invocation, const LoadedLibrary& library);

}  // namespace zelvik_tool
