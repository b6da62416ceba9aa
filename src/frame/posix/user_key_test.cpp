// The user's key, which keeps the user's objects where no other user can
// guess: the keyed hash it is used with, and the key file in a home
// directory, made once, agreed on by every process, and refused when it is
// not the user's own or lies where another user could replace it.
#include "frame/posix/user_key.h"

#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "frame/posix/keyed_hash.h"
#include "support/child_process.h"
#include "support/fault_log.h"

namespace zelvik::platform::posix {
namespace {

namespace fs = std::filesystem;

// The reference vectors of SipHash-2-4: the key 00 01 ... 0F, and messages
// of the bytes 00 01 02 ... of each length.
TEST(KeyedHash, GivesTheReferenceValues) {
  struct Case {
    size_t length;
    uint64_t hash;
  };
  const Case cases[] = {
      {0, 0x726fdb47dd0e0e31}, {1, 0x74f839c593dc67fd},  {7, 0xab0200f58b01d137},  {8, 0x93f5f5799a932462},
      {15, 0xa129ca6149be45e5}, {16, 0x3f2acc7f57c29bdb}, {63, 0x958a324ceb064572},
  };
  uint8_t key[kHashKeyBytes];
  for (size_t i = 0; i < sizeof key; ++i) key[i] = static_cast<uint8_t>(i);
  uint8_t message[64];
  for (size_t i = 0; i < sizeof message; ++i) message[i] = static_cast<uint8_t>(i);
  for (const Case& c : cases) EXPECT_EQ(keyedHash(key, message, c.length), c.hash) << c.length << " bytes";
}

std::string keyText(const UserKey& key) { return std::string(key.bytes, key.bytes + sizeof key.bytes); }

std::vector<std::string> namesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  return names;
}

class UserKeyTest : public ::testing::Test {
 protected:
  // A home as the user's own is, whatever the umask made of it.
  void SetUp() override { ASSERT_EQ(chmod(home.path().c_str(), 0700), 0); }

  test::ScratchDirectory home;
  std::string keyFile() const { return home.path() + kUserKeyFileName; }
};

constexpr const char* kGoodKey = "00112233445566778899aabbccddeeff\n";

void writeKey(const std::string& path, const std::string& text, mode_t mode) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr) << path;
  std::fputs(text.c_str(), file);
  std::fclose(file);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

TEST_F(UserKeyTest, AHomeWithoutAKeyGetsOneThatEveryLaterReadFinds) {
  const UserKey made = userKeyIn(home.path().c_str());
  ASSERT_TRUE(made.present) << made.error;
  EXPECT_EQ(made.error, 0);
  struct stat status;
  ASSERT_EQ(lstat(keyFile().c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(status.st_uid, geteuid());
  EXPECT_EQ(status.st_size, 33);
  EXPECT_EQ(namesIn(home.path()), std::vector<std::string>{kUserKeyFileName});  // no draft left behind

  const UserKey read = userKeyIn(home.path().c_str());
  ASSERT_TRUE(read.present);
  EXPECT_EQ(keyText(read), keyText(made));
  // A key of zeros would name the same directory for every user.
  EXPECT_NE(keyText(made), std::string(kHashKeyBytes, '\0'));
}

TEST_F(UserKeyTest, ProcessesThatMakeTheKeyAtOnceAllGetTheFirst) {
  // Threads stand for processes: each makes and reads as a process would.
  std::vector<UserKey> keys(16);
  std::vector<std::thread> makers;
  for (UserKey& key : keys) makers.emplace_back([&] { key = userKeyIn(home.path().c_str()); });
  for (std::thread& maker : makers) maker.join();
  for (const UserKey& key : keys) {
    ASSERT_TRUE(key.present) << key.error;
    EXPECT_EQ(keyText(key), keyText(keys[0]));
  }
  EXPECT_EQ(namesIn(home.path()), std::vector<std::string>{kUserKeyFileName});
}

TEST_F(UserKeyTest, AKeyFileThatIsNoKeyOfTheUsersIsRefusedAndLeftAsItIs) {
  const std::string goodKey = kGoodKey;
  const std::string elsewhere = home.path() + "elsewhere";
  const std::string otherUser = std::to_string(geteuid() + 1);
  struct Case {
    const char* what;
    bool asRoot;  // only root can make the case
    int error;
    std::string says;  // in the problem, after the key file's path
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a symbolic link to a key", false, ELOOP, ": it is a symbolic link; remove it",
       [&] {
         writeKey(elsewhere, goodKey, 0600);
         fs::create_symlink(elsewhere, keyFile());
       }},
      {"a symbolic link to /dev/null", false, ELOOP, ": it is a symbolic link; remove it",
       [&] { fs::create_symlink("/dev/null", keyFile()); }},
      {"a key that others may read", false, EACCES, ": its mode is 0644, not 0600; remove it",
       [&] { writeKey(keyFile(), goodKey, 0644); }},
      {"a key that the group may write", false, EACCES, ": its mode is 0620, not 0600; remove it",
       [&] { writeKey(keyFile(), goodKey, 0620); }},
      {"a key that others may write", false, EACCES, ": its mode is 0602, not 0600; remove it",
       [&] { writeKey(keyFile(), goodKey, 0602); }},
      {"a directory", false, EACCES, ": it is not a plain file; remove it", [&] { fs::create_directory(keyFile()); }},
      {"too few digits", false, EINVAL, ": it holds no key", [&] { writeKey(keyFile(), goodKey.substr(2), 0600); }},
      {"a byte that is no hex digit", false, EINVAL, ": it holds no key",
       [&] { writeKey(keyFile(), "x" + goodKey.substr(1), 0600); }},
      {"no line end", false, EINVAL, ": it holds no key", [&] { writeKey(keyFile(), goodKey.substr(0, 32) + "0", 0600); }},
      {"another user's key", true, EACCES, ": it belongs to uid " + otherUser + "; remove it",
       [&] {
         writeKey(keyFile(), goodKey, 0600);
         EXPECT_EQ(chown(keyFile().c_str(), geteuid() + 1, static_cast<gid_t>(-1)), 0);
       }},
  };
  for (const Case& c : cases) {
    if (c.asRoot && geteuid() != 0) continue;
    fs::remove_all(keyFile());
    c.make();
    const UserKey key = userKeyIn(home.path().c_str());
    EXPECT_FALSE(key.present) << c.what;
    EXPECT_EQ(key.error, c.error) << c.what;
    EXPECT_STREQ(key.path, keyFile().c_str()) << c.what;
    EXPECT_NE(std::string(key.problem).find(keyFile() + c.says), std::string::npos) << c.what << ": " << key.problem;
    EXPECT_TRUE(fs::exists(fs::symlink_status(keyFile()))) << c.what;
  }
  EXPECT_EQ(test::readFile(elsewhere), goodKey);
}

// As ssh holds its keys: another user who may write to the home could put a
// key of theirs there, or a link in the key's place, whether or not the
// sticky bit keeps them from removing what is there already.
TEST_F(UserKeyTest, AHomeThatAnotherUserCouldWriteToIsRefusedWithOrWithoutAKey) {
  struct Case {
    const char* what;
    bool asRoot;
    mode_t mode;
    uid_t owner;
    std::string says;
  };
  const std::string path = home.path().substr(0, home.path().size() - 1);
  const Case cases[] = {
      {"writable by its group", false, 0770, geteuid(), "other users may write to it (mode 0770)"},
      {"writable by everyone", false, 0757, geteuid(), "other users may write to it (mode 0757)"},
      {"writable by everyone, and sticky", false, 01777, geteuid(), "other users may write to it (mode 1777)"},
      {"another user's", true, 0700, geteuid() + 1, "it belongs to uid " + std::to_string(geteuid() + 1)},
  };
  for (const Case& c : cases) {
    if (c.asRoot && geteuid() != 0) continue;
    for (const bool withKey : {false, true}) {
      fs::remove_all(keyFile());
      if (withKey) writeKey(keyFile(), kGoodKey, 0600);
      ASSERT_EQ(chown(path.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
      ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
      const UserKey key = userKeyIn(home.path().c_str());
      EXPECT_FALSE(key.present) << c.what << withKey;
      EXPECT_EQ(key.error, EACCES) << c.what << withKey;
      const std::string problem = key.problem;
      EXPECT_EQ(problem.rfind("will not keep a key in " + home.path(), 0), 0u) << problem;
      EXPECT_NE(problem.find(c.says), std::string::npos) << c.what << ": " << problem;
      EXPECT_EQ(fs::exists(keyFile()), withKey) << c.what << ": made a key, or removed one";
      ASSERT_EQ(chown(path.c_str(), geteuid(), static_cast<gid_t>(-1)), 0);
      ASSERT_EQ(chmod(path.c_str(), 0700), 0);
    }
  }
}

TEST_F(UserKeyTest, WithoutAHomeDirectoryThereIsNoPlaceForAKey) {
  const std::string aFile = home.path() + "a-file";
  std::fclose(std::fopen(aFile.c_str(), "w"));
  for (const std::string& noHome : {home.path() + "missing", aFile}) {
    const UserKey key = userKeyIn(noHome.c_str());
    EXPECT_FALSE(key.present) << noHome;
    EXPECT_EQ(key.error, 0) << noHome;
  }
}

// Becomes nobody and reads the key in the home `args 0`: exits with 0 when
// there is no place for a key there, 1 for a key, or else the error.
ZELVIK_CHILD(keyInHomeAsNobody) {
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) {
    return 99;
  }
  const UserKey key = userKeyIn(args.at(0).c_str());
  return key.present ? 1 : key.error;
}

// The home of many system accounts is root's ("/", "/var/lib/..."), which
// they cannot make a file in, and which no other user can change.
TEST_F(UserKeyTest, AHomeOfRootsWithoutAKeyIsNoPlaceForTheKeyOfAnotherUser) {
  if (geteuid() != 0 || getpwnam("nobody") == nullptr) {
    GTEST_SKIP() << "only root can start a process of nobody's to look at a home of root's";
  }
  ASSERT_EQ(chmod(home.path().c_str(), 0755), 0);
  EXPECT_EQ(test::runChild("keyInHomeAsNobody", {home.path()}), 0);
  EXPECT_FALSE(fs::exists(keyFile()));
}

}  // namespace
}  // namespace zelvik::platform::posix
