// How the POSIX side lays its objects out: escaped names in the user's
// object directory, owner-only modes, objects of other users refused and
// named to the user, and what dead processes leave behind cleared away.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frame/platform.h"
#include "frame/platform_objects.h"
#include "frame/posix/name_lock.h"
#include "frame/posix/object_directories.h"
#include "frame/posix/object_name.h"
#include "frame/posix/shared_object.h"
#include "support/child_process.h"
#include "support/fault_log.h"
#include "support/names.h"

namespace zelvik::platform {
namespace {

using test::Mailbox;
using test::Mapping;
using test::sleepForever;

namespace fs = std::filesystem;

const fs::path kShmDirectory = posix::kSharedMemoryDirectory;

fs::path objectDirectory() { return posix::objectDirectories().objectsPath; }
fs::path lockDirectory() { return posix::objectDirectories().locksPath; }

std::string objectName(posix::ObjectKind kind, const std::string& name) {
  char objectName[posix::kObjectNameBytes];
  EXPECT_TRUE(posix::formObjectName(kind, name.c_str(), objectName));
  return objectName;
}

// Every file below /dev/shm whose name holds `tag`.
std::vector<fs::path> filesTagged(const std::string& tag) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(kShmDirectory, fs::directory_options::skip_permission_denied)) {
    if (entry.path().filename().string().find(tag) != std::string::npos) found.push_back(entry.path());
  }
  return found;
}

struct Status {
  mode_t mode;
  uid_t owner;
};

Status statusOf(const fs::path& path) {
  struct stat status = {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return {status.st_mode, status.st_uid};
}

TEST(PosixObjects, OddNamesStayInsideTheNamespaceWithOwnerOnlyModes) {
  const std::string tag = test::uniqueName("escape");
  const std::vector<std::string> names = {"../../../tmp/" + tag, tag + "/../../x", "/" + tag + " \xFF\x80"};
  std::vector<OsHandle> mappings, mutexes;
  for (const std::string& name : names) {
    mappings.push_back(openMapping(name.c_str(), 4096));
    mutexes.push_back(openMutex(name.c_str()));
    ASSERT_NE(mappings.back(), nullptr) << name;
    ASSERT_NE(mutexes.back(), nullptr) << name;
  }
  EXPECT_FALSE(fs::exists("/tmp/" + tag));

  const std::vector<fs::path> files = filesTagged(tag);
  EXPECT_EQ(files.size(), 4 * names.size());  // an object and a lock file for each kind
  const std::string prefix = "zelvik." + std::to_string(geteuid()) + ".";
  for (const fs::path& file : files) {
    EXPECT_TRUE(file.parent_path() == objectDirectory() || file.parent_path() == lockDirectory()) << file;
    EXPECT_EQ(file.filename().string().rfind(prefix, 0), 0u) << file;
    const Status status = statusOf(file);
    EXPECT_TRUE(S_ISREG(status.mode)) << file;
    EXPECT_EQ(status.mode & 07777, 0600u) << file;
    EXPECT_EQ(status.owner, geteuid()) << file;
  }
  std::vector<fs::path> ownDirectories = {lockDirectory()};
  if (posix::objectDirectories().isPrivate) ownDirectories.push_back(objectDirectory());
  for (const fs::path& path : ownDirectories) {
    const Status directory = statusOf(path);
    EXPECT_TRUE(S_ISDIR(directory.mode)) << path;
    EXPECT_EQ(directory.mode & 07777, 0700u) << path;
    EXPECT_EQ(directory.owner, geteuid()) << path;
  }

  for (OsHandle mapping : mappings) closeMapping(mapping);
  for (OsHandle mutex : mutexes) closeMutex(mutex);
  EXPECT_TRUE(filesTagged(tag).empty());  // the last close leaves nothing behind
}

TEST(PosixObjects, TheUmaskDoesNotNarrowTheMode) {
  const std::string name = test::uniqueName("umask");
  const mode_t previous = umask(0277);
  OsHandle mapping = openMapping(name.c_str(), 4096);
  umask(previous);
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(statusOf(objectDirectory() / objectName(posix::ObjectKind::mapping, name)).mode & 07777, 0600u);
  closeMapping(mapping);
}

// Opens the object of `kind` through the seam and closes it again; returns
// why the open failed, or 0.
OsError tryOpen(posix::ObjectKind kind, const char* name) {
  OsError error = 0;
  if (kind == posix::ObjectKind::mapping) {
    closeMapping(openMapping(name, 4096, &error));
  } else {
    closeMutex(openMutex(name, &error));
  }
  return error;
}

constexpr posix::ObjectKind kOpenedKinds[] = {posix::ObjectKind::mapping, posix::ObjectKind::mutex};

TEST(PosixObjects, NamesTooLongToEscapeAreRefusedNotCut) {
  const std::string tag = test::uniqueName("too-long");
  const std::string tooLong = tag + std::string(90, '/');
  for (const posix::ObjectKind kind : kOpenedKinds) {
    for (const char* name : {tooLong.c_str(), "", static_cast<const char*>(nullptr)}) {
      EXPECT_EQ(tryOpen(kind, name), static_cast<OsError>(EINVAL)) << static_cast<char>(kind) << " " << name;
    }
  }
  EXPECT_TRUE(filesTagged(tag).empty());
}

// Puts a file where the object of `name` would be, as another process could.
fs::path plantObject(const std::string& name, off_t size, uid_t owner,
                     posix::ObjectKind kind = posix::ObjectKind::mapping, mode_t mode = 0600) {
  const fs::path path = objectDirectory() / objectName(kind, name);
  const int file = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  EXPECT_GE(file, 0) << path;
  EXPECT_EQ(ftruncate(file, size), 0);
  EXPECT_EQ(write(file, "old", 3), 3);
  EXPECT_EQ(fchown(file, owner, static_cast<gid_t>(-1)), 0);
  EXPECT_EQ(fchmod(file, mode), 0);
  close(file);
  return path;
}

// Opens the object `args 1` of the kind `args 0` and closes it again, its
// standard error going to the file `args 2`; exits with why the open failed
// (an errno value), or 0.
ZELVIK_CHILD(tryOpenWithStandardErrorTo) {
  const int file = open(args.at(2).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0 || dup2(file, STDERR_FILENO) < 0) return 99;
  return static_cast<int>(tryOpen(static_cast<posix::ObjectKind>(args.at(0).at(0)), args.at(1).c_str()));
}

// The two ways an object can be closed to the user, each where a test can
// make it: a mode without the owner's bits stops every user but root, and
// only root can plant an object of another user, which the library refuses
// of its own accord and names to the user, who cannot remove it.
TEST(PosixObjects, AnObjectTheUserMayNotUseIsRefusedForWantOfPermissionAndLeftAlone) {
  struct Case {
    const char* what;
    bool asRoot;  // the case can be made, and stops the user, only as root or only as another user
    uid_t owner;
    mode_t mode;
    bool named;  // whether the user is told what to remove
  };
  const Case cases[] = {
      {"the user's own, closed to its owner", false, geteuid(), 0000, false},
      {"another user's", true, geteuid() + 1, 0600, true},
  };
  const test::ScratchDirectory scratch;
  const std::string told = scratch.path() + "standard-error";
  bool tried = false;
  for (const Case& c : cases) {
    if (c.asRoot != (geteuid() == 0)) continue;
    tried = true;
    for (const posix::ObjectKind kind : kOpenedKinds) {
      const std::string name = test::uniqueName("refused");
      const fs::path planted = plantObject(name, 4096, c.owner, kind, c.mode);
      const std::string kindLetter(1, static_cast<char>(kind));
      const int error = test::runChild("tryOpenWithStandardErrorTo", {kindLetter, name, told});
      EXPECT_EQ(error, EACCES) << c.what << " " << static_cast<char>(kind);
      EXPECT_STREQ(describeOsError(static_cast<OsError>(error)).text, "permission denied");
      const std::string message = "zelvik: " + planted.string() + " (owned by uid " + std::to_string(c.owner) +
                                  ") is in the way of this user's (uid " + std::to_string(geteuid()) +
                                  ") channels; remove it as that user or as root\n";
      EXPECT_EQ(test::readFile(told), c.named ? message : "") << c.what;
      EXPECT_TRUE(fs::exists(planted)) << c.what;
      fs::remove(planted);
    }
  }
  if (!tried) GTEST_SKIP() << "no case this user can make";
}

TEST(PosixObjects, AnObjectNobodyHoldsIsReplacedByAFreshOne) {
  // What a creator that died before its object was complete leaves, and
  // what the holders of a channel leave when they all die.
  for (off_t size : {off_t{0}, off_t{8192}}) {
    const std::string name = test::uniqueName("unheld");
    plantObject(name, size, geteuid());
    Mapping mapping(name, 4096);
    ASSERT_TRUE(mapping.isOpen()) << size;
    EXPECT_EQ(mapping.size(), 4096u);
    EXPECT_TRUE(mapping.allZero());
  }
}

TEST(PosixObjects, ObjectNamesLeadBackToTheNamesTheyWereFormedFrom) {
  const std::string tag = test::uniqueName("back");
  for (const std::string& name : {tag, tag + "/../x", tag + " \xFF\x80%", tag + "%41", "_-" + tag}) {
    char back[posix::kObjectNameBytes];
    ASSERT_TRUE(posix::parseObjectName(posix::ObjectKind::mapping, objectName(posix::ObjectKind::mapping, name).c_str(),
                                       back))
        << name;
    EXPECT_EQ(back, name);
  }
  const std::string mine = "zelvik." + std::to_string(geteuid()) + ".m.";
  const std::string others[] = {
      "zelvik." + std::to_string(geteuid()) + ".x." + tag,      // another kind
      "zelvik." + std::to_string(geteuid() + 1) + ".m." + tag,  // another user
      mine,                                                     // no name
      mine + tag + "%41",                                       // an escape formObjectName never writes
      mine + tag + "%2f",
      mine + tag + "%2",
      mine + tag + "%00",
      mine + tag + ".",
      "other." + tag,
  };
  for (const std::string& other : others) {
    char back[posix::kObjectNameBytes];
    EXPECT_FALSE(posix::parseObjectName(posix::ObjectKind::mapping, other.c_str(), back)) << other;
  }
}

TEST(PosixObjects, EveryMappingIsListedByItsNameAndEachHolderOnce) {
  const std::string tag = test::uniqueName("listed");
  const std::vector<std::string> names = {tag + "/a", tag + " \xFF"};
  std::vector<std::unique_ptr<Mapping>> mappings;
  for (const std::string& name : names) {
    for (int twice = 0; twice < 2; ++twice) mappings.push_back(std::make_unique<Mapping>(name, 4096));
    ASSERT_TRUE(mappings.back()->isOpen());
  }
  std::vector<std::string> listed;
  ASSERT_TRUE(listMappings(
      [](const char* name, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(name); },
      &listed));
  for (const std::string& name : names) {
    EXPECT_EQ(std::count(listed.begin(), listed.end(), name), 1) << name;
    const MappingInspection found = inspectMapping(name.c_str());
    EXPECT_EQ(found.state, MappingState::held);
    ASSERT_TRUE(found.holdersKnown);
    EXPECT_EQ(found.holderCount, 1u) << "one process, however many handles";
    EXPECT_EQ(found.holders[0], static_cast<uint32_t>(getpid()));
  }
}

TEST(PosixObjects, AnObjectNobodyHoldsIsFoundAbandonedAndLeftInPlace) {
  const std::string name = test::uniqueName("abandoned");
  const fs::path planted = plantObject(name, 4096, geteuid());
  EXPECT_EQ(inspectMapping(name.c_str()).state, MappingState::abandoned);
  EXPECT_TRUE(fs::exists(planted));
  fs::remove(planted);
  EXPECT_EQ(inspectMapping(name.c_str()).state, MappingState::absent);
  EXPECT_TRUE(filesTagged(name).empty()) << "looking leaves no lock file behind";
}

// Takes the creation lock of the mapping `args 0`, raises flag 0 of the
// mailbox `args 1` and waits to be killed, as a creator that dies half-way.
ZELVIK_CHILD(holdCreationLockUntilKilled) {
  Mailbox mailbox(args.at(1));
  if (!mailbox.isOpen()) return 10;
  int lock;
  if (posix::lockName(objectName(posix::ObjectKind::mapping, args.at(0)).c_str(), &lock) != 0) return 11;
  mailbox.raise();
  sleepForever();
}

TEST(PosixObjects, ACreatorKilledHalfWayLetsTheWaitingOpenersIn) {
  const std::string name = test::uniqueName("dead-creator");
  Mailbox mailbox;
  ASSERT_TRUE(mailbox.isOpen());
  test::ChildProcess creator("holdCreationLockUntilKilled", {name, mailbox.name()});
  ASSERT_TRUE(mailbox.waitUntilRaised());

  std::atomic<bool> opened{false};
  std::thread opener([&] {
    Mapping mapping(name, 4096);
    opened = mapping.isOpen();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(opened);  // waits for the creation lock
  creator.kill();
  opener.join();
  EXPECT_TRUE(opened);
}

TEST(PosixObjects, TheSweepClearsWhatKilledProcessesLeftAndKeepsLiveObjects) {
  const std::string dead = test::uniqueName("swept");
  const std::string live = test::uniqueName("kept");
  Mapping kept(live, 4096);
  Mailbox mailbox;
  ASSERT_TRUE(kept.isOpen() && mailbox.isOpen());
  // The child of platform_test.cpp that holds a mapping until it is killed.
  test::ChildProcess holder("holdMappingUntilKilled", {dead, mailbox.name()});
  ASSERT_TRUE(mailbox.waitUntilRaised());
  holder.kill();
  // (A library loaded by a test running beside this one may sweep first.)
  posix::sweepUnheldObjects();
  EXPECT_TRUE(filesTagged(dead).empty());
  EXPECT_EQ(filesTagged(live).size(), 2u);
}

TEST(PosixObjects, TheSweepPassesOverANameWhoseCreationLockIsTaken) {
  const std::string name = test::uniqueName("busy");
  const fs::path planted = plantObject(name, 4096, geteuid());
  Mailbox mailbox;
  ASSERT_TRUE(mailbox.isOpen());
  test::ChildProcess stopped("holdCreationLockUntilKilled", {name, mailbox.name()});
  ASSERT_TRUE(mailbox.waitUntilRaised());
  posix::sweepUnheldObjects();  // returns without waiting for that lock
  EXPECT_TRUE(fs::exists(planted));
  stopped.kill();
  posix::sweepUnheldObjects();
  EXPECT_FALSE(fs::exists(planted));
}

}  // namespace
}  // namespace zelvik::platform
