/*
 * Starts copies of the running test program as child processes and, inside such a copy, finds the
 * function to run. ChildEntry objects fill a table during static initialisation; main then asks
 * runChildIfAsked(), which looks the name up there. On the parent's side a ChildProcess owns one
 * process from construction on, and wait() and kill() both end by storing its exit code once.
 */
#include "support/child_process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zelvik::test {
namespace {

// A static inside a function is made on first use, so entries in other source files can register
// whatever the order in which their statics are initialised.
std::map<std::string, ChildMain>& children() {
  static std::map<std::string, ChildMain> entries;
  return entries;
}

#ifdef _WIN32
// The C runtime's rules for reading a command line back: backslashes are
// literal unless a quote follows them, so a run of them before a quote, or
// before the closing quote, is doubled.
std::string quoted(const std::string& arg) {
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
    } else {
      // The backslashes already copied are matched by as many again, plus one for the quote: one
      // backslash and a quote become three backslashes and a quote.
      if (c == '"') out.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    out += c;
  }
  out.append(backslashes, '\\');
  return out + "\"";
}
#endif

}  // namespace

// A second entry under the same name replaces the first.
ChildEntry::ChildEntry(const char* name, ChildMain main) { children()[name] = std::move(main); }

void keepToTheEnd(const void* object) {
  // Never destroyed, so that it still holds the objects when the leak
  // checker runs after the static destructors.
  static auto* kept = new std::vector<const void*>;
  kept->push_back(object);
}

// Returns -1 for an ordinary run and 99 for an unknown name. An entry should not return -1 itself,
// or main takes the run for an ordinary one.
int runChildIfAsked(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[1], "--child") != 0) return -1;
  auto entry = children().find(argv[2]);
  if (entry == children().end()) {
    std::fprintf(stderr, "no child entry named %s\n", argv[2]);
    return 99;
  }
  return entry->second(std::vector<std::string>(argv + 3, argv + argc));
}

#ifdef _WIN32
ChildProcess::ChildProcess(const std::string& name, const std::vector<std::string>& args) {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string command = quoted(self) + " --child " + quoted(name);
  for (const auto& arg : args) command += " " + quoted(arg);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessA(self, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
    std::fprintf(stderr, "CreateProcess failed: %lu\n", GetLastError());
    std::abort();
  }
  // The thread handle is not needed; the process handle stays open until the destructor, so the
  // exit code can still be read after the process ends.
  CloseHandle(info.hThread);
  id_ = reinterpret_cast<long long>(info.hProcess);
  running_ = true;
}

ChildProcess::~ChildProcess() {
  if (running_) kill();
  CloseHandle(reinterpret_cast<HANDLE>(id_));
}

int ChildProcess::wait() {
  if (running_) {
    HANDLE process = reinterpret_cast<HANDLE>(id_);
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    exitCode_ = static_cast<int>(code);
    running_ = false;
  }
  return exitCode_;
}

void ChildProcess::kill() {
  if (!running_) return;
  // 137 is also what the POSIX wait() reports for SIGKILL, 128 + 9, so tests can expect one code
  // on both platforms.
  TerminateProcess(reinterpret_cast<HANDLE>(id_), 137);
  wait();
}
#else
ChildProcess::ChildProcess(const std::string& name, const std::vector<std::string>& args) {
  std::vector<std::string> words = {"/proc/self/exe", "--child", name};
  words.insert(words.end(), args.begin(), args.end());
  const pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    // Reached only when execv fails. _exit leaves without running the parent's exit handlers or
    // flushing its copied output buffers a second time.
    _exit(98);
  }
  id_ = pid;
  running_ = true;
}

ChildProcess::~ChildProcess() {
  if (running_) kill();
}

int ChildProcess::wait() {
  if (running_) {
    int status = 0;
    // Tries again when a signal interrupts the wait.
    while (waitpid(static_cast<pid_t>(id_), &status, 0) < 0) {
    }
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    running_ = false;
  }
  return exitCode_;
}

void ChildProcess::kill() {
  // Once wait() has reaped the child, its pid may belong to another process, so no signal may be
  // sent to it any more.
  if (!running_) return;
  ::kill(static_cast<pid_t>(id_), SIGKILL);
  wait();
}
#endif

}  // namespace zelvik::test
