// No command waits without a word. The library's exports wait for a lock
// without a time limit, as their contract says, and a process stopped while
// it holds one (Ctrl-Z, SIGSTOP, a debugger) keeps them waiting. So each
// step of the tool that may wait for another process is watched, from a
// thread of its own: a step still waiting when the limit (--timeout) runs
// out ends the tool with a message that names the locks held then, and
// their holders where the system tells. The blocked step ends with the
// process. Waiting for a person (standard input, a terminal, a pipe that is
// full) is no such step.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zelvik.hpp"

namespace zelvik_tool {

// While it lives, a step that waits longer than `seconds` (0: without a
// limit) ends the tool with the exit status `failureStatus`. The message
// looks at the locks of the registry of the library file `libraryFile`.
// One for the whole command, made once the library is loaded.
class WaitLimit {
 public:
  WaitLimit(int32_t seconds, const std::string& libraryFile, int failureStatus);
  ~WaitLimit();
  WaitLimit(const WaitLimit&) = delete;
  WaitLimit& operator=(const WaitLimit&) = delete;
};

// The channel whose locks the calling thread's steps from now on may wait
// for, besides the registry's.
void workOn(std::string_view channel);

// The time of one step of the calling thread that may wait for another
// process, until end() or the end of the scope. Steps of one thread may
// nest; the time runs from the outermost one. Each thread's steps are timed
// apart.
class WatchedStep {
 public:
  WatchedStep();
  ~WatchedStep() { end(); }
  WatchedStep(const WatchedStep&) = delete;
  WatchedStep& operator=(const WatchedStep&) = delete;

  void end();

 private:
  bool running_;
};

// `exports` with each call made a watched step.
zelvik::Exports watchedExports(const zelvik::Exports& exports);

}  // namespace zelvik_tool
