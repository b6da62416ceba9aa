// What the fault report learns about the machine through the seam: the
// temporary directory, the module behind an address, and the error box.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "frame/platform.h"

namespace zelvik::platform {
namespace {

TEST(Machine, TemporaryDirectoryEndsInItsSeparatorAndNeedsRoomForAll) {
  char directory[260];
  const size_t length = temporaryDirectory(directory, sizeof directory);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(std::strlen(directory), length);
  EXPECT_TRUE(directory[length - 1] == '/' || directory[length - 1] == '\\') << directory;
  char exact[260];
  // The size passed in includes the terminator while the result does not: "/tmp/" returns 5 and
  // needs 6 bytes, and with room for only 5 the result is 0.
  EXPECT_EQ(temporaryDirectory(exact, length + 1), length);
  EXPECT_STREQ(exact, directory);
  EXPECT_EQ(temporaryDirectory(exact, length), 0u);  // no room for the terminator
}

// Gives the test an address that certainly lies in the program's own code.
void describeThisTestProgram() {}

TEST(Machine, AnAddressInTheProgramIsInItsModuleAndHeapIsInNone) {
  const auto code = reinterpret_cast<uintptr_t>(&describeThisTestProgram);
  uintptr_t base = 0;
  char module[260] = "unset";
  ASSERT_TRUE(describeAddress(code, &base, module, sizeof module));
  EXPECT_NE(base, 0u);
  EXPECT_LE(base, code);
  EXPECT_NE(std::strstr(module, "unit_tests"), nullptr) << module;

  const auto block = std::make_unique<char[]>(1 << 20);
  const auto heap = reinterpret_cast<uintptr_t>(block.get());
  // Filled again so that the empty name expected below must have been written by the call. Heap
  // memory is still described, with a base but no file, unlike an unmapped address, for which the
  // call returns false.
  std::strcpy(module, "unset");
  ASSERT_TRUE(describeAddress(heap, &base, module, sizeof module));
  EXPECT_LE(base, heap);
  EXPECT_STREQ(module, "");
}

#ifndef _WIN32
// TMPDIR for the length of one test, put back after it.
class TemporaryDirectoryVariable : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* value = std::getenv("TMPDIR");
    // Kept apart from the value because a variable that is unset and one that is empty must each
    // be put back as they were.
    hadValue_ = value != nullptr;
    // Copied because a later setenv may invalidate the pointer that getenv returned.
    if (hadValue_) saved_ = value;
  }
  void TearDown() override {
    if (hadValue_) setenv("TMPDIR", saved_.c_str(), 1);
    else unsetenv("TMPDIR");
  }

 private:
  bool hadValue_ = false;
  std::string saved_;
};

TEST_F(TemporaryDirectoryVariable, TmpdirWinsAndTmpStandsInForNoneOrEmpty) {
  struct Case {
    const char* variable;  // null: unset
    const char* directory;
  };
  const Case cases[] = {{"/var/spool/x", "/var/spool/x/"}, {"/var/spool/x/", "/var/spool/x/"}, {"", "/tmp/"},
                        {nullptr, "/tmp/"}};
  // A separator is added only where it is missing, so both spellings of the first directory give
  // the same result.
  for (const Case& c : cases) {
    if (c.variable != nullptr) setenv("TMPDIR", c.variable, 1);
    else unsetenv("TMPDIR");
    char directory[64];
    EXPECT_EQ(temporaryDirectory(directory, sizeof directory), std::strlen(c.directory));
    EXPECT_STREQ(directory, c.directory);
  }
}

TEST(Machine, AnUnmappedAddressIsDescribedByNothing) {
  uintptr_t base = 0;
  char module[260];
  EXPECT_FALSE(describeAddress(0x10, &base, module, sizeof module));  // page zero is never mapped
}

TEST(Machine, TheErrorBoxIsOneLineOnStandardError) {
  ::testing::internal::CaptureStderr();
  // Each line-end character becomes one space, so "\r\n" leaves two spaces before the single
  // newline that ends the output.
  showErrorBox("first line\nsecond line\r\n", "Exception");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Exception: first line second line  \n");
}
#endif

}  // namespace
}  // namespace zelvik::platform
