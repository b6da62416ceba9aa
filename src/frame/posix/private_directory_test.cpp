// The private directory's name in its generations: a name that another user
// took is passed over for the next one, which every later process of the
// user settles on too, also once the name in the way is gone; and when every
// name is taken there is no directory at all, never a shared one.
#include "frame/posix/private_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frame/posix/object_name.h"
#include "frame/posix/own_directory.h"
#include "support/names.h"
#include "support/second_user.h"

namespace zelvik::platform::posix {
namespace {

namespace fs = std::filesystem;

constexpr uint8_t kKey[kHashKeyBytes] = {7, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
constexpr const char* kBootId = "a-boot-of-the-tests\n";

// A directory in /dev/shm that stands for it: sticky and open to every user,
// so that the second user can take names in it.
class StandInShared {
 public:
  StandInShared() : path_(fs::path(kSharedMemoryDirectory) / test::uniqueName("stand-in")) {
    fs::create_directory(path_);
    chmod(path_.c_str(), 01777);
    descriptor_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  StandInShared(const StandInShared&) = delete;
  StandInShared& operator=(const StandInShared&) = delete;
  ~StandInShared() {
    close(descriptor_);
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }

  fs::path generation(unsigned number) const {
    char name[kObjectNameBytes];
    formPrivateDirectoryName(kKey, kBootId, number, name);
    return path_ / name;
  }

  // The private directory that a process of the user would settle on, or
  // why it would have none.
  struct Opened {
    int error;
    std::string path;
  };
  Opened openPrivate() const {
    int directory = -1;
    char path[kObjectNameBytes] = {};
    const int error = openPrivateDirectory(descriptor_, path_.c_str(), kKey, kBootId, &directory, path);
    if (directory >= 0) close(directory);
    return {error, path};
  }

  std::vector<fs::path> entries() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(path_)) found.push_back(entry.path());
    return found;
  }

 private:
  fs::path path_;
  int descriptor_ = -1;
};

bool isOwn(const fs::path& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 && isOwnDirectory(status) && (status.st_mode & 07777) == 0700;
}

TEST(PrivateDirectory, ANameInTheWayIsPassedOverAndTheNextKeptOnceItIsGone) {
  struct Case {
    const char* what;
    bool bySecondUser;  // the command runs as the second user, else as the test's
    std::vector<std::string> command;  // to which the taken path is added
  };
  const Case cases[] = {
      {"another user's directory open to all", true, {"mkdir", "-m", "0777"}},
      {"another user's directory closed to others", true, {"mkdir", "-m", "0700"}},
      {"another user's file", true, {"touch"}},
      {"another user's FIFO", true, {"mkfifo"}},
      {"another user's link to a directory", true, {"ln", "-s", "/tmp"}},
      {"a directory of the user's that others may enter", false, {"mkdir", "-m", "0755"}},
  };
  bool tried = false;
  for (const Case& c : cases) {
    if (c.bySecondUser && !test::secondUserAbsence().empty()) continue;
    tried = true;
    const StandInShared shared;
    std::vector<std::string> command = c.command;
    command.push_back(shared.generation(0).string());
    if (c.bySecondUser) {
      ASSERT_EQ(test::runAsSecondUser(command), std::optional<int>(0)) << c.what;
    } else {
      ASSERT_EQ(fs::create_directory(shared.generation(0)), true);
      fs::permissions(shared.generation(0), fs::perms(0755));
    }

    const std::string next = shared.generation(1).string();
    const StandInShared::Opened first = shared.openPrivate();
    EXPECT_EQ(first.error, 0) << c.what;
    EXPECT_EQ(first.path, next) << c.what;
    EXPECT_TRUE(isOwn(next)) << c.what;
    EXPECT_TRUE(fs::exists(fs::symlink_status(shared.generation(0)))) << c.what << ": what was in the way is left";
    EXPECT_EQ(shared.openPrivate().path, next) << c.what << ": a later process settles elsewhere";

    // Gone again (its maker, or root, removed it): the user's processes stay
    // where the earlier ones are, and the name another user has seen is not
    // made again.
    fs::remove(shared.generation(0));
    const StandInShared::Opened later = shared.openPrivate();
    EXPECT_EQ(later.error, 0) << c.what;
    EXPECT_EQ(later.path, next) << c.what;
    EXPECT_FALSE(fs::exists(fs::symlink_status(shared.generation(0)))) << c.what;
  }
  if (!tried) GTEST_SKIP() << test::secondUserAbsence();
}

TEST(PrivateDirectory, WhenEveryNameIsTakenThereIsNone) {
  if (const std::string absence = test::secondUserAbsence(); !absence.empty()) GTEST_SKIP() << absence;
  const StandInShared shared;
  std::vector<std::string> command = {"mkdir", "-m", "0777"};
  for (unsigned generation = 0; generation < kPrivateDirectoryGenerations; ++generation) {
    command.push_back(shared.generation(generation).string());
  }
  ASSERT_EQ(test::runAsSecondUser(command), std::optional<int>(0));
  const StandInShared::Opened opened = shared.openPrivate();
  EXPECT_EQ(opened.error, EACCES);
  EXPECT_EQ(shared.entries().size(), kPrivateDirectoryGenerations) << "nothing made beside the names taken";
}

TEST(PrivateDirectory, AnOwnDirectoryThatAUmaskNarrowedIsUsedAndOpenedToItsOwner) {
  const StandInShared shared;
  ASSERT_EQ(mkdir(shared.generation(0).c_str(), 0500), 0);
  ASSERT_EQ(chmod(shared.generation(0).c_str(), 0500), 0);
  const StandInShared::Opened opened = shared.openPrivate();
  EXPECT_EQ(opened.error, 0);
  EXPECT_EQ(opened.path, shared.generation(0).string());
  EXPECT_TRUE(isOwn(shared.generation(0)));
}

}  // namespace
}  // namespace zelvik::platform::posix
