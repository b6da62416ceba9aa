// Real processes for tests that cross processes: the test program runs
// itself again with `--child NAME ARGS...`, and the child runs the function
// registered under NAME (LevelDB's tests re-run their own binary the same way).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zelvik::test {

using ChildMain = std::function<int(const std::vector<std::string>& args)>;

// Registers a child entry at static-initialisation time.
struct ChildEntry {
  ChildEntry(const char* name, ChildMain main);
};

#define ZELVIK_CHILD(name)                                                                 \
  static int name##_child(const std::vector<std::string>& args);                           \
  static const ::zelvik::test::ChildEntry name##_entry(#name, name##_child);               \
  static int name##_child([[maybe_unused]] const std::vector<std::string>& args)

// Runs the child entry `name` of argv and returns its exit code, or -1 when
// argv names no child. Called first thing by main.
int runChildIfAsked(int argc, char** argv);

// A child process started from this test program.
class ChildProcess {
 public:
  ChildProcess(const std::string& name, const std::vector<std::string>& args = {});
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();  // kills a child still running, so that no test leaves one behind

  int wait();  // its exit code
  void kill();  // ends it at once (SIGKILL / TerminateProcess)

 private:
  long long id_ = 0;  // pid, or the process HANDLE on Windows
  bool running_ = false;
  int exitCode_ = -1;
};

// Keeps `object` reachable until the process ends, for tests of what a
// process leaves when it ends without closing: the leak checker of the
// sanitizer build then does not count it.
void keepToTheEnd(const void* object);

// Runs a child to its end and returns its exit code.
inline int runChild(const std::string& name, const std::vector<std::string>& args = {}) {
  return ChildProcess(name, args).wait();
}

}  // namespace zelvik::test
