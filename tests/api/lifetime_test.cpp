// How long what the library shares lives, as hosts see it: a registry per
// library file that lasts while some process has that file loaded, and
// channel names that are plain bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/library.h"
#include "support/names.h"

namespace zelvik::test {
namespace {

namespace fs = std::filesystem;

// Polls for a file that a child creates when it has got as far as the test
// needs, for at most a minute.
bool fileAppears(const fs::path& file) {
  for (int round = 0; round < 6000; ++round) {
    if (fs::exists(file)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(Lifetime, TwoCopiesOfTheLibraryFileHaveTwoRegistries) {
  const Library other = loadLibrary(copyOfLibrary());
  const std::string name = uniqueName("per-file");
  zelvik_channel* mine = lib().cacheInitA(name.c_str(), 2);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_OK);
  zelvik_channel* theirs = other.cacheInitA(name.c_str(), 2);
  ASSERT_NE(theirs, nullptr);
  EXPECT_EQ(other.cacheError(nullptr), CACHE_OK);  // new in the other registry
  EXPECT_EQ(lib().cacheChannelCount(), 1);
  EXPECT_EQ(other.cacheChannelCount(), 1);
  other.cacheClose(theirs);
  EXPECT_EQ(other.cacheChannelCount(), 0);
  EXPECT_EQ(lib().cacheChannelCount(), 1);
  lib().cacheClose(mine);
}

// Loads the library file `args 0`, opens the channel `args 1` and reports the
// status as the exit code (negated), ending without closing. With a third
// argument it first creates that file and waits to be killed.
ZELVIK_CHILD(openInLibraryFile) {
  const Library library = loadLibrary(args.at(0));
  zelvik_channel* handle = library.cacheInitA(args.at(1).c_str(), 2);
  keepToTheEnd(handle);
  const int status = -library.cacheError(nullptr);
  if (handle == nullptr) return 100 + status;
  if (args.size() > 2) {
    std::ofstream(args.at(2)) << "open";
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  return status;
}

TEST(Lifetime, TheRegistryLastsWhileAProcessHasTheFileLoaded) {
  const std::string file = copyOfLibrary();  // loaded by the children alone
  const std::string name = uniqueName("registry-life");
  EXPECT_EQ(runChild("openInLibraryFile", {file, name}), -CACHE_OK);
  // That process ended without closing, but with it went the last one that
  // had the file loaded, and the registry with it.
  EXPECT_EQ(runChild("openInLibraryFile", {file, name}), -CACHE_OK);

  const fs::path ready = fs::temp_directory_path() / uniqueName("ready");
  ChildProcess holder("openInLibraryFile", {file, name, ready.string()});
  ASSERT_TRUE(fileAppears(ready));
  EXPECT_EQ(runChild("openInLibraryFile", {file, name}), -CACHE_ALREADY_OPEN);
  holder.kill();  // a killed process keeps nothing alive either
  EXPECT_EQ(runChild("openInLibraryFile", {file, name}), -CACHE_OK);
  fs::remove(ready);
}

TEST(Lifetime, ChannelNamesAreBytesThatComeBackAsTheyWent) {
  const std::string tag = uniqueName("odd");
  std::vector<std::string> names = {tag + "/a", "../../" + tag, tag + "/..", tag + " with blanks",
                                    tag + "caf\xC3\xA9", "/" + tag, tag + "%2Fa"};
#ifndef _WIN32
  names.push_back(tag + "\xFF\xFE");  // no text in any code page: a name all the same
#endif
  std::vector<zelvik_channel*> handles;
  for (const std::string& name : names) {
    handles.push_back(lib().cacheInitA(name.c_str(), 2));
    ASSERT_NE(handles.back(), nullptr) << name;
    EXPECT_EQ(lib().cacheError(nullptr), CACHE_OK) << name;
  }
  ASSERT_EQ(lib().cacheChannelCount(), static_cast<int32_t>(names.size()));
  for (size_t position = 0; position < names.size(); ++position) {
    EXPECT_EQ(lib().cacheChannelByPosA(static_cast<int32_t>(position)), names[position]);
  }
#ifndef _WIN32
  EXPECT_FALSE(fs::exists("/tmp/" + tag));
  EXPECT_FALSE(fs::exists(fs::temp_directory_path() / tag));
#endif
  for (zelvik_channel* handle : handles) EXPECT_EQ(lib().cacheClose(handle), CACHE_OK);
}

}  // namespace
}  // namespace zelvik::test
