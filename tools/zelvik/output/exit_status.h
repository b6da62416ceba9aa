// What the tool's exit status says.
#pragma once

namespace zelvik_tool {

enum ExitStatus { kSucceeded = 0, kFailed = 1, kWrongUsage = 2 };

// `exists` answers "no" with 1, so its failures exit with 2, as grep's do.
constexpr int kUnanswered = 2;

}  // namespace zelvik_tool
