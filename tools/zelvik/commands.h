// The tool's commands: their descriptions (usage, options, help) and the
// functions that run them. Each run function returns an ExitStatus.
#pragma once

#include <vector>

#include "command_line.h"

namespace zelvik_tool {

const std::vector<CommandSpec>& allCommands();

// Grouped by what they work on.
int runChannels(const Invocation& invocation, const zelvik::Exports& exports);
int runDump(const Invocation& invocation, const zelvik::Exports& exports);

int runGet(const Invocation& invocation, const zelvik::Exports& exports);
int runSet(const Invocation& invocation, const zelvik::Exports& exports);
int runDelete(const Invocation& invocation, const zelvik::Exports& exports);
int runExists(const Invocation& invocation, const zelvik::Exports& exports);
int runCount(const Invocation& invocation, const zelvik::Exports& exports);
int runWipe(const Invocation& invocation, const zelvik::Exports& exports);

int runCheck(const Invocation& invocation, const zelvik::Exports& exports);

int runWatch(const Invocation& invocation, const zelvik::Exports& exports);
int runHold(const Invocation& invocation, const zelvik::Exports& exports);

int runCrc32(const Invocation& invocation, const zelvik::Exports& exports);
int runMd5(const Invocation& invocation, const zelvik::Exports& exports);

}  // namespace zelvik_tool
