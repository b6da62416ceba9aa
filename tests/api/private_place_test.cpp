// Where the user's channels live on Linux, tried with real processes of the
// library, each in a mount namespace of its own that stands for the
// machine: /dev/shm is a fresh directory there, and the home of the user's
// passwd entry one of the test's choosing. A home or key that another user
// could write to, and a home that cannot hold a key, stop every open with
// CACHE_SYSTEM_ERROR and a line on standard error, and nothing is made under
// names that another user could guess; a private directory taken by another
// user sends every process of the user to one fresh directory, where they
// share their channels.
#ifndef _WIN32
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/fault_log.h"
#include "support/library.h"
#include "support/names.h"
#include "support/second_user.h"

namespace zelvik::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFullHome = "full";
constexpr const char* kReadOnlyHome = "read-only";

std::string homeOfUser() {
  const passwd* entry = getpwuid(geteuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// Fills the file system of `directory` to its last byte.
bool fill(const std::string& directory) {
  const int file = open((directory + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (file < 0) return false;
  const std::vector<char> block(4096);
  while (write(file, block.data(), block.size()) > 0) {
  }
  const bool full = errno == ENOSPC;
  close(file);
  return full;
}

// Moves this process into a mount namespace of its own in which /dev/shm is
// the directory `shared` and the user's home is `home`: a directory bound
// there, or kFullHome (a small file system filled up) or kReadOnlyHome (an
// empty one that cannot be written). Sends standard error to the file
// `told`. Returns what failed, or null.
const char* enterStandIn(const std::string& shared, const std::string& home, const std::string& told) {
  const int file = open(told.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0 || dup2(file, STDERR_FILENO) < 0) return "the file for standard error";
  close(file);
  const std::string userHome = homeOfUser();
  if (userHome.empty() || userHome == "/") return "a home of the user's own in the passwd entry";
  if (unshare(CLONE_NEWNS) != 0) return "unshare(CLONE_NEWNS)";
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "making the mounts private";
  if (mount(shared.c_str(), "/dev/shm", nullptr, MS_BIND, nullptr) != 0) return "binding /dev/shm";
  if (home == kFullHome) {
    if (mount("tmpfs", userHome.c_str(), "tmpfs", 0, "size=8k,mode=0700") != 0) return "mounting a small tmpfs";
    if (!fill(userHome)) return "filling the tmpfs";
  } else if (home == kReadOnlyHome) {
    if (mount("tmpfs", userHome.c_str(), "tmpfs", MS_RDONLY, "mode=0700") != 0) return "mounting a read-only tmpfs";
  } else if (mount(home.c_str(), userHome.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return "binding the home";
  }
  return nullptr;
}

constexpr int kNoStandIn = 99;

// Enters the stand-in of `args 0..2` (shared, home, told); says on standard
// error why it cannot.
bool enterStandIn(const std::vector<std::string>& args) {
  const char* failed = enterStandIn(args.at(0), args.at(1), args.at(2));
  if (failed != nullptr) std::fprintf(stderr, "cannot enter the stand-in: %s: %s\n", failed, std::strerror(errno));
  return failed == nullptr;
}

// Opens the channel `args 3` in the stand-in; exits with the status of the
// open, negated.
ZELVIK_CHILD(openInStandIn) {
  if (!enterStandIn(args)) return kNoStandIn;
  zelvik_channel* channel = lib().cacheInitA(args.at(3).c_str(), 2);
  const int status = -lib().cacheError(nullptr);
  if (channel != nullptr) lib().cacheClose(channel);
  return status;
}

// The directory of this process's objects of the channel, as its maps show it.
std::string objectDirectoryOf(const std::string& channel) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const size_t path = line.find(" /dev/shm/");
    if (path != std::string::npos && line.find("zelvik_" + channel + "_", path) != std::string::npos) {
      return fs::path(line.substr(path + 1)).parent_path().string();
    }
  }
  return "";
}

// Opens the channel `args 3` in the stand-in, stores the pair `args 4` =
// "here", writes the directory its objects are in to the file `args 5` and
// holds the channel until killed.
ZELVIK_CHILD(holdInStandIn) {
  if (!enterStandIn(args)) return kNoStandIn;
  zelvik_channel* channel = lib().cacheInitA(args.at(3).c_str(), 2);
  if (channel == nullptr) return -lib().cacheError(nullptr);
  if (lib().cacheSetA(channel, args.at(4).c_str(), "here") != CACHE_OK) return 98;
  {
    std::ofstream draft(args.at(5) + ".draft");
    draft << objectDirectoryOf(args.at(3));
  }
  fs::rename(args.at(5) + ".draft", args.at(5));
  for (;;) pause();
}

// Opens the channel `args 3` in the stand-in and exits with the number of the
// keys `args 4...` that it does not hold as "here".
ZELVIK_CHILD(readInStandIn) {
  if (!enterStandIn(args)) return kNoStandIn;
  zelvik_channel* channel = lib().cacheInitA(args.at(3).c_str(), 2);
  if (channel == nullptr) return -lib().cacheError(nullptr);
  int missing = 0;
  for (size_t i = 4; i < args.size(); ++i) missing += std::strcmp(lib().cacheGetA(channel, args[i].c_str()), "here") != 0;
  lib().cacheClose(channel);
  return missing;
}

// A stand-in's /dev/shm: a directory in the real one, sticky and open to
// every user as that is, so that the second user can take names in it.
class StandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "a mount namespace with a home of the test's choosing needs root";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms(01777));
    ASSERT_EQ(chmod(home.path().c_str(), 0700), 0);
    const std::string told = scratch.path() + "probe";
    if (runChild("openInStandIn", {shared, home.path(), told, uniqueName("probe")}) == kNoStandIn) {
      GTEST_SKIP() << readFile(told).value_or("the stand-in could not be entered");
    }
    fs::remove_all(home.path() + ".zelvik.key");
    for (const auto& entry : fs::directory_iterator(shared)) fs::remove_all(entry.path());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(shared, ignored);
  }

  std::vector<std::string> sharedEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(shared)) names.push_back(entry.path().filename().string());
    return names;
  }

  const std::string shared = (fs::path("/dev/shm") / uniqueName("stand-in-shm")).string();
  ScratchDirectory home, scratch;
};

TEST_F(StandInTest, AHomeOrKeyThatOthersCouldWriteOrAHomeThatCannotHoldAKeyStopsEveryOpen) {
  const std::string userHome = homeOfUser(), key = userHome + "/.zelvik.key";
  const std::string keyFile = home.path() + ".zelvik.key";
  const auto writeKey = [&](mode_t mode) {
    std::ofstream(keyFile) << "00112233445566778899aabbccddeeff\n";
    ASSERT_EQ(chmod(keyFile.c_str(), mode), 0);
  };
  struct Case {
    const char* what;
    std::function<std::string()> prepare;  // gives the stand-in's home
    std::string says;
  };
  const Case cases[] = {
      {"a home its group may write to",
       [&] {
         EXPECT_EQ(chmod(home.path().c_str(), 0770), 0);
         return home.path();
       },
       "will not keep a key in " + userHome + ": other users may write to it (mode 0770) and so replace the key"},
      {"a sticky home that everyone may write to",
       [&] {
         EXPECT_EQ(chmod(home.path().c_str(), 01777), 0);
         return home.path();
       },
       "will not keep a key in " + userHome + ": other users may write to it (mode 1777) and so replace the key"},
      {"a key its group may write to",
       [&] {
         writeKey(0620);
         return home.path();
       },
       "cannot use the key " + key + ": its mode is 0620, not 0600; remove it"},
      {"a key that others may write to",
       [&] {
         writeKey(0602);
         return home.path();
       },
       "cannot use the key " + key + ": its mode is 0602, not 0600; remove it"},
      {"a key that is a link to /dev/null",
       [&] {
         fs::create_symlink("/dev/null", keyFile);
         return home.path();
       },
       "cannot use the key " + key + ": it is a symbolic link; remove it"},
      {"a full home", [] { return std::string(kFullHome); },
       "cannot make the key " + key + ": no space left on device; no channel opens until it can be made"},
      {"a read-only home", [] { return std::string(kReadOnlyHome); },
       "cannot make the key " + key + ": read-only file system; no channel opens until it can be made"},
  };
  const std::string told = scratch.path() + "standard-error";
  for (const Case& c : cases) {
    fs::remove_all(keyFile);
    ASSERT_EQ(chmod(home.path().c_str(), 0700), 0);
    const std::string standInHome = c.prepare();
    const auto keyBefore = readFile(keyFile);
    EXPECT_EQ(runChild("openInStandIn", {shared, standInHome, told, uniqueName("refused")}), -CACHE_SYSTEM_ERROR)
        << c.what;
    const std::string line = readFile(told).value_or("");
    EXPECT_EQ(line.rfind("zelvik: " + c.says, 0), 0u) << c.what << ": " << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << c.what << ": one line: " << line;
    EXPECT_EQ(sharedEntries(), std::vector<std::string>{}) << c.what << ": nothing under guessable names";
    EXPECT_EQ(readFile(keyFile), keyBefore) << c.what << ": the key file is left as it was";
  }
}

TEST_F(StandInTest, APrivateDirectoryTakenByAnotherUserSendsEveryProcessToTheSameFreshOne) {
  if (const std::string absence = secondUserAbsence(); !absence.empty()) GTEST_SKIP() << absence;
  const std::string channel = uniqueName("walked");
  const std::string told = scratch.path() + "first";
  ASSERT_EQ(runChild("openInStandIn", {shared, home.path(), told, channel}), -CACHE_OK);
  const std::vector<std::string> first = sharedEntries();
  ASSERT_EQ(first.size(), 1u);
  // The directory removed while the machine runs, as the login manager does
  // at the user's last logout, and made by another user who saw its name.
  const std::string seen = shared + "/" + first[0];
  fs::remove_all(seen);
  ASSERT_EQ(runAsSecondUser({"mkdir", "-m", "0777", seen}), std::optional<int>(0));
  struct stat taken;
  ASSERT_EQ(lstat(seen.c_str(), &taken), 0);
  const uid_t squatter = taken.st_uid;

  // Processes that start at once, each with a pair of its own in the channel.
  constexpr int kHolders = 3;
  std::vector<std::unique_ptr<ChildProcess>> holders;
  std::vector<std::string> marks;
  for (int i = 0; i < kHolders; ++i) {
    marks.push_back("holder-" + std::to_string(i));
    holders.push_back(std::make_unique<ChildProcess>(
        "holdInStandIn", std::vector<std::string>{shared, home.path(), scratch.path() + marks[i] + ".told", channel,
                                                  marks[i], scratch.path() + marks[i] + ".where"}));
  }
  std::vector<std::string> places;
  for (const std::string& mark : marks) {
    const std::string where = scratch.path() + mark + ".where";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(where) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(where)) << mark << " never settled: " << readFile(scratch.path() + mark + ".told").value_or("");
    places.push_back(readFile(where).value_or(""));
  }
  const std::string fresh = fs::path(places[0]).parent_path().filename().string();
  EXPECT_NE("/dev/shm/" + first[0], fs::path(places[0]).parent_path().string());
  for (int i = 0; i < kHolders; ++i) {
    EXPECT_EQ(places[i], "/dev/shm/" + fresh + "/objects") << marks[i];
    EXPECT_EQ(readFile(scratch.path() + marks[i] + ".told").value_or(""),
              "zelvik: /dev/shm/" + first[0] + " (owned by uid " + std::to_string(squatter) +
                  ") is in the way of this user's (uid " + std::to_string(geteuid()) +
                  ") private directory; this user's processes keep their channels in /dev/shm/" + fresh +
                  " instead\n")
        << marks[i];
  }
  struct stat status;
  ASSERT_EQ(lstat((shared + "/" + fresh).c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode) && status.st_uid == geteuid() && (status.st_mode & 07777) == 0700);

  // With the name in the way gone again, a later process still meets the
  // earlier ones, and walks past nothing.
  fs::remove_all(seen);
  std::vector<std::string> readArgs = {shared, home.path(), scratch.path() + "reader.told", channel};
  readArgs.insert(readArgs.end(), marks.begin(), marks.end());
  EXPECT_EQ(runChild("readInStandIn", readArgs), 0);
  EXPECT_EQ(readFile(scratch.path() + "reader.told").value_or("?"), "");
  EXPECT_EQ(sharedEntries(), std::vector<std::string>{fresh});
}

}  // namespace
}  // namespace zelvik::test
#endif
