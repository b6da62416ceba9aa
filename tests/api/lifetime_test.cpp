// How long what the library shares lives, as hosts see it: a registry per
// library file that lasts while some process has that file loaded, channel
// memory that goes with the last close also when holders were killed, data
// locks that killed owners do not keep, and channel names that are plain
// bytes.
#include <gtest/gtest.h>

#include <algorithm>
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

// Opens the channel `args 0`, stores a pair, creates the file `args 1` and
// waits to be killed.
ZELVIK_CHILD(holdChannelUntilKilled) {
  zelvik_channel* channel = lib().cacheInitA(args.at(0).c_str(), 2);
  if (channel == nullptr || lib().cacheSetA(channel, "child", "here") != CACHE_OK) return 10;
  keepToTheEnd(channel);
  std::ofstream(args.at(1)) << "open";
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// A channel of 2 MiB that a killed process held, beside this one or alone.
// The killed holder's count stays raised in the registry, which this process
// keeps loaded, but its hold on the memory went with it: the last close
// takes the pairs along, and the next open makes the memory anew, at the size
// that open asks for.
TEST(Lifetime, AKilledHolderKeepsNeitherTheChannelsMemoryNorItsPairs) {
  for (const bool alsoHeldHere : {true, false}) {
    SCOPED_TRACE(alsoHeldHere ? "held here as well" : "held by the killed process alone");
    const std::string name = uniqueName("killed-holder");
    zelvik_channel* mine = nullptr;
    if (alsoHeldHere) {
      mine = lib().cacheInitA(name.c_str(), 2);
      ASSERT_NE(mine, nullptr);
      lib().cacheSetA(mine, "parent", "here");
    }
    const fs::path ready = fs::temp_directory_path() / uniqueName("ready");
    ChildProcess holder("holdChannelUntilKilled", {name, ready.string()});
    ASSERT_TRUE(fileAppears(ready));
    if (alsoHeldHere) {
      EXPECT_STREQ(lib().cacheGetA(mine, "child"), "here");  // one memory in both processes
    }
    holder.kill();
    if (alsoHeldHere) lib().cacheClose(mine);

    zelvik_channel* again = lib().cacheInitA(name.c_str(), 4);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(lib().cacheError(nullptr), CACHE_ALREADY_OPEN);  // the killed holder's count stays raised
    EXPECT_EQ(lib().cacheCount(again), 0);
    EXPECT_EQ(lib().cacheExistsA(again, "child"), 0);
    EXPECT_EQ(lib().cacheExistsA(again, "parent"), 0);
    // 3 MiB fit in the 4 MiB of new memory, not in the 2 MiB of the old.
    EXPECT_EQ(lib().cacheSetA(again, "large", std::string(3 << 20, 'v').c_str()), CACHE_OK);
    lib().cacheClose(again);
    fs::remove(ready);
  }
}

// Opens the channel `args 0` and stores one pair over and over, with values
// of one length so that every store rewrites the record in place, from
// several threads; creates the file `args 1` once it is under way. Killed
// at any moment, it most likely dies inside a store, holding the data lock.
ZELVIK_CHILD(storeUntilKilled) {
  zelvik_channel* channel = lib().cacheInitA(args.at(0).c_str(), 20);
  if (channel == nullptr) return 10;
  keepToTheEnd(channel);
  const std::string values[] = {std::string(1 << 20, 'a'), std::string(1 << 20, 'b')};
  lib().cacheSetA(channel, "busy", values[0].c_str());
  std::ofstream(args.at(1)) << "storing";
  const auto store = [&] {
    for (int i = 0;; ++i) lib().cacheSetA(channel, "busy", values[i % 2].c_str());
  };
  std::thread(store).detach();
  store();
  return 0;
}

TEST(Lifetime, ADataLockWhoseOwnerWasKilledLetsTheNextCallerIn) {
  const std::string name = uniqueName("killed-owner");
  zelvik_channel* channel = lib().cacheInitA(name.c_str(), 20);
  ASSERT_NE(channel, nullptr);
  for (int round = 0; round < 3; ++round) {
    const fs::path ready = fs::temp_directory_path() / uniqueName("ready");
    ChildProcess writer("storeUntilKilled", {name, ready.string()});
    ASSERT_TRUE(fileAppears(ready));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    writer.kill();
    // The store, the read and the removal take the data lock: none may wait
    // for the dead writer.
    EXPECT_EQ(lib().cacheCount(channel), 1) << round;
    EXPECT_EQ(lib().cacheSetA(channel, "after", "x"), CACHE_OK) << round;
    EXPECT_STREQ(lib().cacheGetA(channel, "after"), "x") << round;
    EXPECT_EQ(lib().cacheDeleteA(channel, "after"), CACHE_OK) << round;
    fs::remove(ready);
  }
  lib().cacheClose(channel);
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
  std::vector<std::string> listed;
  for (int32_t position = 0; position < lib().cacheChannelCount(); ++position) {
    listed.push_back(lib().cacheChannelByPosA(position));
  }
  for (const std::string& name : names) {
    EXPECT_EQ(std::count(listed.begin(), listed.end(), name), 1) << name;
  }
#ifndef _WIN32
  EXPECT_FALSE(fs::exists("/tmp/" + tag));
  EXPECT_FALSE(fs::exists(fs::temp_directory_path() / tag));
#endif
  for (zelvik_channel* handle : handles) EXPECT_EQ(lib().cacheClose(handle), CACHE_OK);
}

}  // namespace
}  // namespace zelvik::test
