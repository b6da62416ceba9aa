// cacheCount and the fault guard as a host sees them: the count, a fault
// through a handle whose memory is not mapped, the fault log it leaves, and
// the host's own crash handling.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/child_process.h"
#include "support/fault_checks.h"
#include "support/fault_log.h"
#include "support/library.h"
#include "support/names.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace zelvik::test {
namespace {

constexpr int kHostHandlerRan = 42;
// A child's exit code when it got through: a process that Wine ends after a
// fault it could not dispatch may report 0.
constexpr int kSurvived = 7;

zelvik_channel* unmappedHandle() { return reinterpret_cast<zelvik_channel*>(inaccessiblePage()); }

const std::string& afterLoadingTheLibrary(const std::string& directory) {
  lib();
  return directory;
}

// While it lives, the temporary directory is a fresh one (or a directory in
// it, which need not exist). The library is loaded first: its private copy
// belongs in the real temporary directory, not in one that goes away with the
// test.
struct FaultLogDirectory {
  explicit FaultLogDirectory(const std::string& below = "")
      : directory(scratch.path() + (below.empty() ? "" : below + scratch.path().back())),
        temporary(afterLoadingTheLibrary(directory)) {}
  std::string logPath() const { return directory + faultLogFileName(); }

  ScratchDirectory scratch;
  std::string directory;
  TemporaryDirectoryOverride temporary;
};

TEST(Count, AFreshChannelHasNoPairsAndTheCountWritesNoLastError) {
  zelvik_channel* handle = lib().cacheInitA(uniqueName("count").c_str(), 2);
  ASSERT_NE(handle, nullptr);
  lib().cacheError(nullptr);
  EXPECT_EQ(lib().cacheCount(handle), 0);
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_OK);
  EXPECT_EQ(lib().cacheError(handle), CACHE_OK);
  lib().cacheClose(handle);
}

TEST(CountFault, TwoFaultsThroughAnUnmappedHandleLeaveTwoReportsAndTheLastErrorsAlone) {
  const FaultLogDirectory logDirectory;
  lib().cacheChannelByPosA(255);  // no channel there: the process's last error becomes -5
  EXPECT_EQ(lib().cacheCount(unmappedHandle()), CACHE_BAD_ARGUMENT);
  EXPECT_EQ(lib().cacheCount(unmappedHandle()), CACHE_BAD_ARGUMENT);
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_NOT_FOUND);

  const auto contents = readFile(logDirectory.logPath());
  ASSERT_TRUE(contents.has_value());
  const FaultLog log = parseFaultLog(*contents);
  ASSERT_EQ(log.error, "");
  ASSERT_EQ(log.reports.size(), 2u);
  for (const FaultReport& report : log.reports) {
    expectAccessViolationInTheInaccessiblePage(report, "cacheCount", kRead);
    // The faulting instruction is the library's own.
    ASSERT_TRUE(report.module.has_value());
    EXPECT_NE(report.module->find(ZELVIK_LIBRARY_FILE), std::string::npos) << *report.module;
  }
}

TEST(CountFault, ALogThatCannotBeOpenedIsNotCreated) {
  const FaultLogDirectory logDirectory("missing");
  EXPECT_EQ(lib().cacheCount(unmappedHandle()), CACHE_BAD_ARGUMENT);
  EXPECT_FALSE(readFile(logDirectory.logPath()).has_value());
}

// Installs a crash handler of the host's own before the library is loaded,
// then faults inside cacheCount or outside every guard. The handler ends the
// process with kHostHandlerRan.
#ifdef _WIN32
LONG WINAPI hostCrashHandler(EXCEPTION_POINTERS*) {
  TerminateProcess(GetCurrentProcess(), kHostHandlerRan);
  return EXCEPTION_CONTINUE_SEARCH;
}
void installHostCrashHandler() { SetUnhandledExceptionFilter(hostCrashHandler); }
#else
void hostCrashHandler(int) { _exit(kHostHandlerRan); }
void installHostCrashHandler() {
  struct sigaction action = {};
  action.sa_handler = hostCrashHandler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);
}
#endif

// The parent's log directory comes second: a child that crashes removes no
// directory of its own.
ZELVIK_CHILD(faultUnderAHostHandler) {
  installHostCrashHandler();
  if (!std::filesystem::is_directory(args.at(1))) return 2;
  const TemporaryDirectoryOverride temporary(afterLoadingTheLibrary(args.at(1)));
  if (lib().cacheCount(unmappedHandle()) != CACHE_BAD_ARGUMENT) return 1;
  if (args.at(0) == "inside") return kSurvived;
  return inaccessiblePage()[0];
}

TEST(CountFault, TheHostsCrashHandlerSeesOnlyFaultsOutsideTheGuard) {
  const FaultLogDirectory logDirectory;
  EXPECT_EQ(runChild("faultUnderAHostHandler", {"inside", logDirectory.directory}), kSurvived);
  EXPECT_EQ(runChild("faultUnderAHostHandler", {"outside", logDirectory.directory}), kHostHandlerRan);
}

// A host that loads and unloads another copy of the library must not be left
// with that copy's fault handler, which would point into unmapped code. The
// copy has a file name of its own: the Windows loader hands out the module
// already loaded for a name it knows. The child ends at once, without exit
// handlers: the unloaded copy's registry lock stays open for the life of the
// process, as unloading releases nothing, and a leak checker would count it.
ZELVIK_CHILD(faultAfterAnotherCopyWasUnloaded) {
  const TemporaryDirectoryOverride temporary(afterLoadingTheLibrary(args.at(0)));
  const std::string otherFile = args.at(0) + "other-" + ZELVIK_LIBRARY_FILE;
  std::filesystem::copy_file(builtLibraryPath(), otherFile);
  Library other = loadLibrary(otherFile);
  unloadLibrary(other);
  std::_Exit(lib().cacheCount(unmappedHandle()) == CACHE_BAD_ARGUMENT ? kSurvived : 1);
}

TEST(CountFault, UnloadingACopyOfTheLibraryTakesItsFaultHandlerAlong) {
  const FaultLogDirectory logDirectory;
  EXPECT_EQ(runChild("faultAfterAnotherCopyWasUnloaded", {logDirectory.directory}), kSurvived);
}

}  // namespace
}  // namespace zelvik::test
