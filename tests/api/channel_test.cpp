// Opening and closing channels as a host sees it: statuses, bad names, and
// the registry shared by the processes that loaded one library file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/library.h"
#include "support/names.h"

namespace zelvik::test {
namespace {

TEST(Channel, FirstOpenIsNewAndASecondOpenIsAnotherWorkingHandle) {
  const std::string name = uniqueName("jobs");
  zelvik_channel* first = lib().cacheInitA(name.c_str(), 4);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_OK);
  zelvik_channel* second = lib().cacheInitA(name.c_str(), 4);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_ALREADY_OPEN);
  EXPECT_EQ(lib().cacheError(second), CACHE_OK);

  lib().cacheError(nullptr);
  EXPECT_EQ(lib().cacheCleanup(first), CACHE_OK);
  EXPECT_EQ(lib().cacheClose(second), CACHE_OK);
  EXPECT_EQ(lib().cacheClose(first), CACHE_OK);
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_OK);  // a close that works writes no last error

  zelvik_channel* again = lib().cacheInitA(name.c_str(), 4);
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_OK);  // the slot was freed
  lib().cacheClose(again);
}

TEST(Channel, BadNamesAreRefusedWithoutTouchingTheRegistry) {
  const std::string longest = uniqueNameOfLength(63);
  zelvik_channel* handle = lib().cacheInitA(longest.c_str(), 2);
  ASSERT_NE(handle, nullptr);
  const std::string tooLong = longest + "x";  // would share the slot if it were cut
  const char* bad[] = {nullptr, "", tooLong.c_str()};
  for (const char* name : bad) {
    EXPECT_EQ(lib().cacheInitA(name, 2), nullptr);
    EXPECT_EQ(lib().cacheError(nullptr), CACHE_BAD_ARGUMENT);
  }
  zelvik_channel* again = lib().cacheInitA(longest.c_str(), 2);
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_ALREADY_OPEN);
  lib().cacheClose(again);
  lib().cacheClose(handle);
}

// Opens the channel and reports the status as the exit code (negated); ends
// without closing when asked to.
ZELVIK_CHILD(openChannel) {
  zelvik_channel* handle = lib().cacheInitA(args.at(0).c_str(), 2);
  const int status = -lib().cacheError(nullptr);
  if (handle != nullptr && args.at(1) == "close") lib().cacheClose(handle);
  else keepToTheEnd(handle);
  return status;
}

TEST(Channel, ProcessesThatLoadOneFileShareOneRegistry) {
  const std::string name = uniqueName("shared");
  zelvik_channel* handle = lib().cacheInitA(name.c_str(), 2);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(runChild("openChannel", {name, "close"}), -CACHE_ALREADY_OPEN);
  // A child that ends without closing leaves its count raised: after this
  // process's own close the name is still registered.
  EXPECT_EQ(runChild("openChannel", {name, "keep"}), -CACHE_ALREADY_OPEN);
  lib().cacheClose(handle);
  EXPECT_EQ(runChild("openChannel", {name, "close"}), -CACHE_ALREADY_OPEN);
  EXPECT_EQ(runChild("openChannel", {uniqueName("fresh"), "close"}), CACHE_OK);
}

TEST(Channel, TheRegistryHoldsTwoHundredFiftySixChannels) {
  std::vector<zelvik_channel*> handles;
  std::vector<std::string> names;
  for (int i = 0; i < 256; ++i) {
    names.push_back(uniqueName("fill"));
    handles.push_back(lib().cacheInitA(names.back().c_str(), 2));
    ASSERT_NE(handles.back(), nullptr) << i;
  }
  EXPECT_EQ(lib().cacheInitA(uniqueName("one-too-many").c_str(), 2), nullptr);
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_NO_FREE_SLOT);
  zelvik_channel* again = lib().cacheInitA(names[17].c_str(), 2);
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_ALREADY_OPEN);
  lib().cacheClose(again);
  for (zelvik_channel* handle : handles) EXPECT_EQ(lib().cacheClose(handle), CACHE_OK);
}

}  // namespace
}  // namespace zelvik::test
