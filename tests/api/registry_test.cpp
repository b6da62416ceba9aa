// The registry exports: counting and naming open channels by position,
// removal, the per-channel debug flag, and handles whose slot was removed.
// Each test process loads its own copy of the library, so the registry
// starts empty in every test.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/library.h"
#include "support/names.h"

namespace zelvik::test {
namespace {

std::string nameAt(int32_t position) { return lib().cacheChannelByPosA(position); }
std::u16string widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

TEST(Registry, EmptyRegistryHasNoChannels) {
  EXPECT_EQ(lib().cacheChannelCount(), 0);
  EXPECT_EQ(nameAt(0), "");
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_NOT_FOUND);
}

TEST(Registry, PositionsCountTheSlotsInUse) {
  const std::string alphaName = uniqueName("alpha"), gammaName = uniqueName("gamma");
  zelvik_channel* alpha = lib().cacheInitA(alphaName.c_str(), 2);
  zelvik_channel* beta = lib().cacheInitA(uniqueName("beta").c_str(), 2);
  zelvik_channel* gamma = lib().cacheInitA(gammaName.c_str(), 2);
  zelvik_channel* alphaAgain = lib().cacheInitA(alphaName.c_str(), 2);
  ASSERT_NE(alphaAgain, nullptr);
  EXPECT_EQ(lib().cacheChannelCount(), 3);  // a channel opened twice counts once
  lib().cacheClose(beta);
  EXPECT_EQ(lib().cacheChannelCount(), 2);

  struct Case {
    int32_t position;
    const char* name;
    int32_t status;
  };
  const Case cases[] = {{0, alphaName.c_str(), CACHE_OK}, {1, gammaName.c_str(), CACHE_OK},
                        {2, "", CACHE_NOT_FOUND},         {255, "", CACHE_NOT_FOUND},
                        {256, "", CACHE_BAD_ARGUMENT},    {-1, "", CACHE_BAD_ARGUMENT},
                        {INT32_MAX, "", CACHE_BAD_ARGUMENT}, {INT32_MIN, "", CACHE_BAD_ARGUMENT}};
  for (const Case& c : cases) {
    lib().cacheError(nullptr);
    EXPECT_EQ(nameAt(c.position), c.name) << c.position;
    EXPECT_EQ(lib().cacheError(nullptr), c.status) << c.position;
    EXPECT_EQ(std::u16string(lib().cacheChannelByPosW(c.position)), widen(c.name)) << c.position;
    EXPECT_EQ(lib().cacheError(nullptr), c.status) << c.position;
  }
  lib().cacheClose(alphaAgain);
  lib().cacheClose(alpha);
  lib().cacheClose(gamma);
}

TEST(Registry, TheBufferIsOverwrittenAndHoldsALongestName) {
  const std::string longest = uniqueNameOfLength(63);
  const std::string firstName = uniqueName("first");
  zelvik_channel* first = lib().cacheInitA(firstName.c_str(), 2);
  zelvik_channel* second = lib().cacheInitA(longest.c_str(), 2);
  const char* buffer = lib().cacheChannelByPosA(1);
  EXPECT_EQ(std::string(buffer), longest);
  EXPECT_EQ(lib().cacheChannelByPosA(0), buffer);
  EXPECT_EQ(std::string(buffer), firstName);
  lib().cacheClose(second);
  lib().cacheClose(first);
}

TEST(Registry, RemoveDropsTheSlotWhileHandlesKeepWorking) {
  const std::string name = uniqueName("removed");
  zelvik_channel* handle = lib().cacheInitA(name.c_str(), 2);
  lib().cacheError(nullptr);
  struct Case {
    const char* name;
    int32_t result;
  };
  const std::string upper = "R" + name.substr(1);
  const Case misses[] = {{"", CACHE_NOT_FOUND}, {"not-there", CACHE_NOT_FOUND}, {upper.c_str(), CACHE_NOT_FOUND}};
  for (const Case& c : misses) EXPECT_EQ(lib().cacheChannelRemoveA(c.name), c.result) << c.name;
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_OK);  // misses leave the last error alone
  EXPECT_EQ(lib().cacheChannelRemoveA(nullptr), CACHE_BAD_ARGUMENT);
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_BAD_ARGUMENT);

  EXPECT_EQ(lib().cacheChannelRemoveA(name.c_str()), CACHE_OK);
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_OK);
  EXPECT_EQ(lib().cacheChannelCount(), 0);
  zelvik_channel* reopened = lib().cacheInitA(name.c_str(), 2);
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_OK);  // registered anew
  EXPECT_EQ(lib().cacheClose(reopened), CACHE_OK);
  EXPECT_EQ(lib().cacheClose(handle), CACHE_OK);
}

TEST(Registry, HandleOfARemovedChannelNeverChangesTheSlotsNewOwner) {
  const std::string oldName = uniqueName("old"), otherName = uniqueName("other");
  zelvik_channel* stale = lib().cacheInitA(oldName.c_str(), 2);
  lib().cacheChannelRemoveA(oldName.c_str());
  zelvik_channel* other = lib().cacheInitA(otherName.c_str(), 2);  // takes the freed slot 0
  EXPECT_EQ(lib().cacheDebugEnable(other, 4), 0);
  EXPECT_EQ(lib().cacheDebugEnable(stale, 9), CACHE_NOT_FOUND);
  EXPECT_EQ(lib().cacheClose(stale), CACHE_OK);
  EXPECT_EQ(lib().cacheChannelCount(), 1);
  EXPECT_EQ(nameAt(0), otherName);
  EXPECT_EQ(lib().cacheDebugEnable(other, 5), 4);
  lib().cacheClose(other);
  EXPECT_EQ(lib().cacheChannelCount(), 0);
}

ZELVIK_CHILD(exchangeDebugFlag) {
  zelvik_channel* handle = lib().cacheInitA(args.at(0).c_str(), 2);
  const int previous = lib().cacheDebugEnable(handle, std::stoi(args.at(1)));
  lib().cacheClose(handle);
  return previous;
}

TEST(Registry, DebugFlagBelongsToTheChannelInEveryProcess) {
  const std::string name = uniqueName("flag");
  zelvik_channel* handle = lib().cacheInitA(name.c_str(), 2);
  EXPECT_EQ(lib().cacheDebugEnable(handle, 5), 0);
  EXPECT_EQ(lib().cacheDebugEnable(handle, 7), 5);
  EXPECT_EQ(runChild("exchangeDebugFlag", {name, "3"}), 7);
  EXPECT_EQ(lib().cacheDebugEnable(handle, 1), 3);
  lib().cacheClose(handle);
  handle = lib().cacheInitA(name.c_str(), 2);
  EXPECT_EQ(lib().cacheDebugEnable(handle, 2), 0);  // a freed slot starts at zero again
  lib().cacheClose(handle);
}

TEST(Registry, QueriesThatWriteNoLastErrorLeaveItAlone) {
  zelvik_channel* handle = lib().cacheInitA(uniqueName("x").c_str(), 2);
  lib().cacheInitA(nullptr, 2);  // -6
  lib().cacheChannelCount();
  lib().cacheVersion();
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_BAD_ARGUMENT);
  lib().cacheClose(handle);
}

#ifndef _WIN32
// The shared memory objects of `bytes` bytes that this process maps, by path.
std::set<std::string> mappedObjectsOfSize(uintmax_t bytes) {
  std::set<std::string> objects;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const size_t path = line.find(" /dev/shm/");
    if (path == std::string::npos) continue;
    const std::string object = line.substr(path + 1);
    std::error_code error;
    if (std::filesystem::file_size(object, error) == bytes) objects.insert(object);
  }
  return objects;
}

// A child that ends with the number of the checks that failed, each told on
// standard error.
class ChildChecks {
 public:
  void equal(const char* what, int64_t got, int64_t expected) {
    if (got == expected) return;
    std::fprintf(stderr, "%s: %lld, not %lld\n", what, static_cast<long long>(got), static_cast<long long>(expected));
    ++failed_;
  }
  [[noreturn]] void end() const { std::_Exit(failed_); }

 private:
  int failed_ = 0;
};

// The registry of a library file is a shared memory object named after the
// file; with a directory where it goes, no process can have it, and every
// registry export says so with CACHE_SYSTEM_ERROR, cacheChannelCount too
// rather than a count of 0 that would pass for an empty registry. The child
// loads the copy of the library file `args 0` and ends at once, without exit
// handlers: each unloaded copy's registry lock stays open for the life of
// the process, and a leak checker would count it.
ZELVIK_CHILD(registryExportsWithoutARegistry) {
  constexpr uintmax_t kSectionBytes = 51200;
  ChildChecks check;
  const std::string& copy = args.at(0);
  const std::set<std::string> before = mappedObjectsOfSize(kSectionBytes);
  Library library = loadLibrary(copy);
  std::vector<std::string> joined;
  for (const std::string& object : mappedObjectsOfSize(kSectionBytes))
    if (before.count(object) == 0) joined.push_back(object);
  check.equal("registries joined at load", static_cast<int64_t>(joined.size()), 1);
  if (joined.size() != 1) check.end();
  unloadLibrary(library);  // its last holder: the object goes
  check.equal("a directory where the registry goes", std::filesystem::create_directory(joined[0]), true);

  library = loadLibrary(copy);
  const std::string name = uniqueName("no-registry");
  check.equal("last error before", library.cacheError(nullptr), CACHE_OK);
  check.equal("cacheChannelCount", library.cacheChannelCount(), 0);
  check.equal("its last error", library.cacheError(nullptr), CACHE_SYSTEM_ERROR);
  check.equal("cacheChannelByPosA gives the empty text", library.cacheChannelByPosA(0)[0], 0);
  check.equal("its last error", library.cacheError(nullptr), CACHE_SYSTEM_ERROR);
  check.equal("cacheInitA gives no handle", library.cacheInitA(name.c_str(), 2) == nullptr, true);
  check.equal("its last error", library.cacheError(nullptr), CACHE_SYSTEM_ERROR);
  check.equal("cacheChannelRemoveA", library.cacheChannelRemoveA(name.c_str()), CACHE_SYSTEM_ERROR);
  unloadLibrary(library);
  std::filesystem::remove(joined[0]);
  check.end();
}

TEST(Registry, WithoutARegistryEveryRegistryExportReportsASystemError) {
  EXPECT_EQ(runChild("registryExportsWithoutARegistry", {copyOfLibrary()}), 0);
}
#endif

}  // namespace
}  // namespace zelvik::test
