// The atomic updates as a host sees them: counters and compare-and-set loops
// of several processes that lose nothing, and every refusal with its code
// and the stored value untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/library.h"
#include "support/names.h"

namespace zelvik::test {
namespace {

constexpr int kProcesses = 4;

class AtomicUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    name = uniqueName("atomic");
    channel = lib().cacheInitA(name.c_str(), 2);
    ASSERT_NE(channel, nullptr);
  }
  void TearDown() override { lib().cacheClose(channel); }

  std::string get(const char* key) { return lib().cacheGetA(channel, key); }

  // Runs `child` with `args` in kProcesses processes at once; each must exit 0.
  void runTogether(const char* child, const std::vector<std::string>& args) {
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int i = 0; i < kProcesses; ++i) children.push_back(std::make_unique<ChildProcess>(child, args));
    for (auto& process : children) EXPECT_EQ(process->wait(), 0);
  }

  std::string name;
  zelvik_channel* channel = nullptr;
};

// Adds 1 to args[1] args[2] times; fails unless every call succeeds with a
// sum above the one before.
ZELVIK_CHILD(countUp) {
  zelvik_channel* channel = lib().cacheInitA(args.at(0).c_str(), 2);
  int64_t last = 0;
  for (int i = 0; i < std::stoi(args.at(2)); ++i) {
    int64_t sum = 0;
    if (lib().cacheIncrementA(channel, args[1].c_str(), 1, &sum) != CACHE_OK || sum <= last) return 1;
    last = sum;
  }
  lib().cacheClose(channel);
  return 0;
}

TEST_F(AtomicUpdate, FourProcessesCountingTogetherLoseNoIncrement) {
  runTogether("countUp", {name, "counter", "10000"});
  EXPECT_EQ(get("counter"), "40000");
}

// Adds 1 to args[1] args[2] times through reads and compare-and-sets,
// reading again after each conflict.
ZELVIK_CHILD(compareAndSetUp) {
  zelvik_channel* channel = lib().cacheInitA(args.at(0).c_str(), 2);
  for (int done = 0; done < std::stoi(args.at(2));) {
    const std::string seen = lib().cacheGetA(channel, args[1].c_str());
    const std::string next = std::to_string(std::stoll(seen) + 1);
    const int32_t status = lib().cacheCompareSetA(channel, args[1].c_str(), seen.c_str(), next.c_str());
    if (status == CACHE_OK) ++done;
    else if (status != CACHE_CONFLICT) return 1;
  }
  lib().cacheClose(channel);
  return 0;
}

TEST_F(AtomicUpdate, RacingCompareAndSetLoopsLoseNothing) {
  ASSERT_EQ(lib().cacheSetA(channel, "n", "0"), CACHE_OK);
  runTogether("compareAndSetUp", {name, "n", "1000"});
  EXPECT_EQ(get("n"), "4000");
}

TEST_F(AtomicUpdate, AnIncrementStoresTheSumInItsShortestForm) {
  struct Case {
    const char* stored;  // null: the key is absent
    int64_t delta;
    int64_t sum;
    const char* text;
  };
  const Case cases[] = {
      {nullptr, 5, 5, "5"},
      {"41", 1, 42, "42"},
      {"+7", 1, 8, "8"},
      {"007", 1, 8, "8"},
      {"-0", -3, -3, "-3"},
      {"10", -10, 0, "0"},
      {"9223372036854775806", 1, INT64_MAX, "9223372036854775807"},
      {"-9223372036854775807", -1, INT64_MIN, "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "absent");
    lib().cacheDeleteA(channel, "k");
    if (c.stored) {
      ASSERT_EQ(lib().cacheSetA(channel, "k", c.stored), CACHE_OK);
    }
    int64_t sum = 0;
    EXPECT_EQ(lib().cacheIncrementA(channel, "k", c.delta, &sum), CACHE_OK);
    EXPECT_EQ(sum, c.sum);
    EXPECT_EQ(get("k"), c.text);
  }
  // The sum need not be asked for.
  EXPECT_EQ(lib().cacheIncrementA(channel, "k", 2, nullptr), CACHE_OK);
  EXPECT_EQ(get("k"), "-9223372036854775806");
}

// Stores pairs until the channel has not one byte left.
void fillToTheLastByte(zelvik_channel* channel) {
  int pairs = 0;
  for (size_t size = 65536; size >= 1; size /= 2)
    while (lib().cacheSetA(channel, ("filler" + std::to_string(pairs)).c_str(), std::string(size, 'f').c_str()) ==
           CACHE_OK)
      ++pairs;
  // Fewer bytes than a new pair takes are left: the last filler grows by them.
  const std::string last = "filler" + std::to_string(pairs - 1);
  size_t length = std::string(lib().cacheGetA(channel, last.c_str())).size();
  for (size_t step = 64; step >= 1; step /= 2)
    while (lib().cacheSetA(channel, last.c_str(), std::string(length + step, 'f').c_str()) == CACHE_OK) length += step;
}

TEST_F(AtomicUpdate, ARefusedIncrementSaysWhyAndLeavesTheValueAsItWas) {
  struct Case {
    const char* stored;
    int64_t delta;
    int32_t code;
  };
  const Case cases[] = {
      {"", 1, CACHE_NOT_A_NUMBER},
      {" 1", 1, CACHE_NOT_A_NUMBER},
      {"1 ", 1, CACHE_NOT_A_NUMBER},
      {"1.5", 1, CACHE_NOT_A_NUMBER},
      {"1,5", 1, CACHE_NOT_A_NUMBER},
      {"0x10", 1, CACHE_NOT_A_NUMBER},
      {"1e3", 1, CACHE_NOT_A_NUMBER},
      {"-", 1, CACHE_NOT_A_NUMBER},
      {"+-1", 1, CACHE_NOT_A_NUMBER},
      {"12345678901234567890", 1, CACHE_NOT_A_NUMBER},  // 20 digits, past the range itself
      {"9223372036854775808", 1, CACHE_NOT_A_NUMBER},
      {"9223372036854775807", 1, CACHE_OUT_OF_RANGE},
      {"-9223372036854775808", -1, CACHE_OUT_OF_RANGE},
      {"1", INT64_MIN, CACHE_OK},  // in range: the control
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_EQ(lib().cacheSetA(channel, "k", c.stored), CACHE_OK);
    int64_t sum = 12345;
    EXPECT_EQ(lib().cacheIncrementA(channel, "k", c.delta, &sum), c.code);
    if (c.code == CACHE_OK) continue;
    EXPECT_EQ(lib().cacheError(channel), c.code);
    EXPECT_EQ(sum, 12345);
    EXPECT_EQ(get("k"), c.stored);
  }

  // A sum whose text is longer than the channel has room for.
  ASSERT_EQ(lib().cacheSetA(channel, "k", "9"), CACHE_OK);
  fillToTheLastByte(channel);
  EXPECT_EQ(lib().cacheIncrementA(channel, "k", 1, nullptr), CACHE_CHANNEL_FULL);
  EXPECT_EQ(lib().cacheError(channel), CACHE_CHANNEL_FULL);
  EXPECT_EQ(get("k"), "9");
  EXPECT_EQ(lib().cacheIncrementA(channel, "k", -1, nullptr), CACHE_OK);  // the same length fits
  EXPECT_EQ(get("k"), "8");
}

TEST_F(AtomicUpdate, ACompareAndSetStoresOnlyOverTheValueExpected) {
  struct Case {
    const char* stored;    // null: the key is absent
    const char* expected;  // null: the key must be absent
    int32_t code;
  };
  const Case cases[] = {
      {"old", "old", CACHE_OK},         {"old", "ol", CACHE_CONFLICT},      {"old", "old ", CACHE_CONFLICT},
      {"", "", CACHE_OK},               {nullptr, nullptr, CACHE_OK},       {"", nullptr, CACHE_CONFLICT},
      {nullptr, "", CACHE_CONFLICT},    {"old", nullptr, CACHE_CONFLICT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored ? c.stored : "(absent)") + " / " + (c.expected ? c.expected : "(absent)"));
    lib().cacheDeleteA(channel, "k");
    if (c.stored) {
      ASSERT_EQ(lib().cacheSetA(channel, "k", c.stored), CACHE_OK);
    }
    EXPECT_EQ(lib().cacheCompareSetA(channel, "k", c.expected, "new"), c.code);
    if (c.code == CACHE_OK) {
      EXPECT_EQ(get("k"), "new");
    } else {
      EXPECT_EQ(lib().cacheError(channel), CACHE_CONFLICT);
      EXPECT_EQ(lib().cacheExistsA(channel, "k"), c.stored ? 1 : 0);
      if (c.stored) {
        EXPECT_EQ(get("k"), c.stored);
      }
    }
  }
}

TEST_F(AtomicUpdate, NullArgumentsAreRefusedAsByTheOtherExports) {
  ASSERT_EQ(lib().cacheSetA(channel, "k", "1"), CACHE_OK);
  EXPECT_EQ(lib().cacheIncrementA(channel, nullptr, 1, nullptr), CACHE_BAD_ARGUMENT);
  EXPECT_EQ(lib().cacheError(channel), CACHE_BAD_ARGUMENT);
  EXPECT_EQ(lib().cacheCompareSetA(channel, nullptr, "1", "2"), CACHE_BAD_ARGUMENT);
  EXPECT_EQ(lib().cacheCompareSetA(channel, "k", "1", nullptr), CACHE_BAD_ARGUMENT);
  EXPECT_EQ(lib().cacheError(channel), CACHE_BAD_ARGUMENT);
  EXPECT_EQ(get("k"), "1");
  EXPECT_EQ(lib().cacheIncrementA(nullptr, "k", 1, nullptr), CACHE_BAD_ARGUMENT);
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_BAD_ARGUMENT);
  EXPECT_EQ(lib().cacheCompareSetA(nullptr, "k", "1", "2"), CACHE_BAD_ARGUMENT);
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_BAD_ARGUMENT);
  EXPECT_EQ(lib().cacheIncrementW(nullptr, u"k", 1, nullptr), CACHE_BAD_ARGUMENT);
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_BAD_ARGUMENT);
  EXPECT_EQ(lib().cacheCompareSetW(nullptr, u"k", u"1", u"2"), CACHE_BAD_ARGUMENT);
  EXPECT_EQ(lib().cacheError(nullptr), CACHE_BAD_ARGUMENT);
}

TEST_F(AtomicUpdate, TheUtf16FormsTakeTheSameStepsAsTheAnsiForms) {
  int64_t sum = 0;
  EXPECT_EQ(lib().cacheIncrementW(channel, u"caf\u00e9", 3, &sum), CACHE_OK);
  EXPECT_EQ(lib().cacheIncrementW(channel, u"caf\u00e9", 4, &sum), CACHE_OK);
  EXPECT_EQ(sum, 7);
  EXPECT_EQ(std::u16string(lib().cacheGetW(channel, u"caf\u00e9")), u"7");
  EXPECT_EQ(lib().cacheCompareSetW(channel, u"cr\u00e8me", nullptr, u"\u00e9"), CACHE_OK);
  EXPECT_EQ(lib().cacheCompareSetW(channel, u"cr\u00e8me", nullptr, u"x"), CACHE_CONFLICT);
  EXPECT_EQ(lib().cacheCompareSetW(channel, u"cr\u00e8me", u"\u00e9", u"\u00e8"), CACHE_OK);
  EXPECT_EQ(std::u16string(lib().cacheGetW(channel, u"cr\u00e8me")), u"\u00e8");
#ifndef _WIN32
  // An expected text that cannot be converted is refused, not taken for the
  // null that asks for an absent key. (Windows converts it, with a '?' for
  // the unit it has no character for.)
  const char16_t loneSurrogate[] = {0xD800, 0};
  EXPECT_EQ(lib().cacheCompareSetW(channel, u"fresh", loneSurrogate, u"x"), CACHE_BAD_ARGUMENT);
  EXPECT_EQ(lib().cacheExistsW(channel, u"fresh"), 0);
#endif
}

}  // namespace
}  // namespace zelvik::test
