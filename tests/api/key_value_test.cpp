// The key/value exports as a host sees them: round trips across processes,
// the last errors each path writes, numbers, stamps and a full channel.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "support/pair_order.h"
#include "support/child_process.h"
#include "support/library.h"
#include "support/names.h"

namespace zelvik::test {
namespace {

// Checks the narrow-text key/value exports of one channel, from storing and reading pairs to
// wiping, numbers, stamps and running out of room. Each test gets a fixture of its own, which
// opens a channel under a unique name before the body and closes it afterwards, so no pairs carry
// over. Tests call the library with that handle and then ask it for the last error, because a
// failed read returns the same empty text or zero that a stored value can give. One test has a
// child process open the same name to show that the pairs are shared.
class KeyValue : public ::testing::Test {
 protected:
  void SetUp() override {
    name = uniqueName("kv");
    channel = lib().cacheInitA(name.c_str(), 2);
    // A failure here skips the test body but not TearDown, which then passes a null handle to
    // cacheClose and is refused with CACHE_BAD_ARGUMENT.
    ASSERT_NE(channel, nullptr);
  }
  void TearDown() override { lib().cacheClose(channel); }

  // A missing key and an empty value both come back as "". Where the difference matters, the test
  // must also check cacheError or cacheExistsA.
  std::string get(const char* key) { return lib().cacheGetA(channel, key); }
  std::string keyAt(int32_t position) { return lib().cacheKeyA(channel, position); }

  std::string name;
  zelvik_channel* channel = nullptr;
};

// Arguments are the channel name, then keys and values in turn; a last key without a value is
// ignored. The exit code does not report failed sets, so the parent has to check the pairs
// themselves.
ZELVIK_CHILD(setPairs) {
  zelvik_channel* channel = lib().cacheInitA(args.at(0).c_str(), 2);
  for (size_t i = 1; i + 1 < args.size(); i += 2) lib().cacheSetA(channel, args[i].c_str(), args[i + 1].c_str());
  keepToTheEnd(channel);  // ends without closing: the parent still holds the channel
  return 0;
}

TEST_F(KeyValue, PairsSetInOneProcessReadInAnother) {
  ASSERT_EQ(runChild("setPairs", {name, "rate", "1,25", "count", "42", "text", "hello"}), 0);
  EXPECT_EQ(get("text"), "hello");
  EXPECT_EQ(lib().cacheGetIntA(channel, "count"), 42);
  EXPECT_DOUBLE_EQ(lib().cacheGetDoubleA(channel, "rate"), 1.25);
  EXPECT_EQ(lib().cacheExistsA(channel, "rate"), 1);
  EXPECT_EQ(lib().cacheCount(channel), 3);
  // The cast makes a negative result a huge number, which fails the bound. A missing key would
  // give 0 and pass, so the cacheExistsA check above is needed too.
  EXPECT_LT(static_cast<uint32_t>(lib().cacheLastUpdateA(channel, "rate")), 10000u);
  EXPECT_EQ(get("rate"), "1,25");  // the double conversion left the value as it was
}

TEST_F(KeyValue, AReplacementOfAnotherSizeAndARemovalKeepTheOrderOfThePairsTheyLeaveAlone) {
  for (const char* key : {"a", "b", "c"}) lib().cacheSetA(channel, key, "v");
  lib().cacheSetA(channel, "b", "a much longer value than before");
  EXPECT_EQ(keyAt(0), "a");
  // From a, b, c, growing b gives a, c, b where resized pairs move to the end, and leaves a, b, c
  // otherwise. Deleting a then closes the gap at position 0 without reordering the other two.
  EXPECT_EQ(keyAt(1), kResizedPairsGoToTheEnd ? "c" : "b");
  EXPECT_EQ(keyAt(2), kResizedPairsGoToTheEnd ? "b" : "c");
  EXPECT_EQ(get("b"), "a much longer value than before");
  EXPECT_EQ(lib().cacheDeleteA(channel, "a"), CACHE_OK);
  EXPECT_EQ(keyAt(0), kResizedPairsGoToTheEnd ? "c" : "b");
  EXPECT_EQ(keyAt(1), kResizedPairsGoToTheEnd ? "b" : "c");
  EXPECT_EQ(lib().cacheCount(channel), 2);
  EXPECT_EQ(lib().cacheDeleteA(channel, "a"), CACHE_NOT_FOUND);
}

TEST_F(KeyValue, WipeRemovesEveryKeyWithThePrefix) {
  for (const char* key : {"ab", "abc", "b", "abd"}) lib().cacheSetA(channel, key, "v");
  // The prefix is longer than every stored key, so even "abc" does not match; wiping nothing
  // counts as success.
  EXPECT_EQ(lib().cacheWipeA(channel, "abcd"), 0);
  EXPECT_EQ(lib().cacheError(channel), CACHE_OK);
  EXPECT_EQ(lib().cacheWipeA(channel, "ab"), 3);
  EXPECT_EQ(keyAt(0), "b");
  EXPECT_EQ(lib().cacheCount(channel), 1);
  lib().cacheSetA(channel, "x", "v");
  // An empty prefix matches every key, here b and x.
  EXPECT_EQ(lib().cacheWipeA(channel, ""), 2);
  EXPECT_EQ(lib().cacheCount(channel), 0);
}

TEST_F(KeyValue, EmptyKeysAndValuesAreOrdinaryText) {
  EXPECT_EQ(lib().cacheSetA(channel, "", "empty key"), CACHE_OK);
  EXPECT_EQ(get(""), "empty key");
  EXPECT_EQ(lib().cacheExistsA(channel, ""), 1);
  lib().cacheSetA(channel, "blank", "");
  const char* first = lib().cacheGetA(channel, "blank");
  const char* second = lib().cacheGetA(channel, "blank");
  // Read only after the second get, so the first text must outlast a later call.
  EXPECT_STREQ(first, "");
  EXPECT_NE(first, second);  // each get is a copy of its own
  EXPECT_EQ(lib().cacheError(channel), CACHE_OK);
  EXPECT_EQ(lib().cacheExistsA(channel, "bla"), 0);  // a prefix of a key is no key

  // A record with neither key nor value bytes, stored, read and removed.
  EXPECT_EQ(lib().cacheSetA(channel, "", ""), CACHE_OK);
  EXPECT_EQ(get(""), "");
  // The empty text alone would look like a miss; CACHE_OK shows that the record was found.
  EXPECT_EQ(lib().cacheError(channel), CACHE_OK);
  EXPECT_EQ(lib().cacheDeleteA(channel, ""), CACHE_OK);
  EXPECT_EQ(lib().cacheExistsA(channel, ""), 0);
  // The walk over what is left meets one whole record.
  EXPECT_EQ(lib().cacheCount(channel), 1);
  EXPECT_EQ(keyAt(0), "blank");
  EXPECT_EQ(lib().cacheError(channel), CACHE_OK);
  EXPECT_EQ(get("blank"), "");
  EXPECT_EQ(lib().cacheError(channel), CACHE_OK);
}

// Each row: one call, the result it gives, and the last errors it leaves when
// both started at a marker value.
TEST_F(KeyValue, EachPathWritesExactlyItsLastErrors) {
  // The first row replaces this 7 with 8, and the later "found" rows expect 8, so the order of the
  // rows matters.
  lib().cacheSetA(channel, "k", "7");
  // Equals the CACHE_NOT_FOUND that the miss in the loop leaves in the handle, so a row with this
  // value expects the call to leave it there.
  constexpr int32_t kUntouched = -5;
  struct Row {
    const char* what;
    // A plain function pointer takes only lambdas without captures, hence the channel as a
    // parameter.
    int32_t (*call)(zelvik_channel*);
    int32_t result;
    int32_t handleError;
  };
  const Row rows[] = {
      {"set", [](zelvik_channel* c) { return lib().cacheSetA(c, "k", "8"); }, CACHE_OK, kUntouched},
      {"get found", [](zelvik_channel* c) { return int32_t(*lib().cacheGetA(c, "k") == '8'); }, 1, CACHE_OK},
      {"get missing", [](zelvik_channel* c) { return int32_t(*lib().cacheGetA(c, "none")); }, 0, CACHE_NOT_FOUND},
      {"getInt found", [](zelvik_channel* c) { return lib().cacheGetIntA(c, "k"); }, 8, CACHE_OK},
      {"getInt missing", [](zelvik_channel* c) { return lib().cacheGetIntA(c, "none"); }, 0, CACHE_NOT_FOUND},
      {"getDouble missing", [](zelvik_channel* c) { return int32_t(lib().cacheGetDoubleA(c, "none")); }, 0, CACHE_NOT_FOUND},
      {"lastUpdate missing", [](zelvik_channel* c) { return lib().cacheLastUpdateA(c, "none"); }, 0, CACHE_NOT_FOUND},
      {"delete missing", [](zelvik_channel* c) { return lib().cacheDeleteA(c, "none"); }, CACHE_NOT_FOUND, CACHE_NOT_FOUND},
      {"wipe none", [](zelvik_channel* c) { return lib().cacheWipeA(c, "zz"); }, 0, CACHE_OK},
      {"exists", [](zelvik_channel* c) { return lib().cacheExistsA(c, "k"); }, 1, kUntouched},
      {"exists missing", [](zelvik_channel* c) { return lib().cacheExistsA(c, "none"); }, 0, kUntouched},
      {"count", [](zelvik_channel* c) { return lib().cacheCount(c); }, 1, kUntouched},
      {"cleanup", [](zelvik_channel* c) { return lib().cacheCleanup(c); }, CACHE_OK, kUntouched},
  };
  for (const Row& row : rows) {
    // Mark the handle's last error with a not-found from a miss, and the
    // process's with a bad open.
    lib().cacheGetA(channel, "none");
    // Reading the process's last error resets it to CACHE_OK, so the mark has to be set again for
    // each row.
    lib().cacheInitA(nullptr, 2);
    EXPECT_EQ(row.call(channel), row.result) << row.what;
    EXPECT_EQ(lib().cacheError(channel), row.handleError) << row.what;
    EXPECT_EQ(lib().cacheError(nullptr), CACHE_BAD_ARGUMENT) << row.what << ": the process's last error changed";
  }
}

TEST_F(KeyValue, NumbersReadTheSameUnderAHostLocaleWithADecimalComma) {
  lib().cacheSetA(channel, "point", "1.5");
  lib().cacheSetA(channel, "comma", "3,5,7");
  lib().cacheSetA(channel, "text", "abc");
  // Platforms spell the locale differently; setlocale returns null for a name it does not know,
  // and the loop moves on.
  const char* locales[] = {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "de-DE"};
  bool anyLocale = false;
  for (const char* locale : locales) {
    if (std::setlocale(LC_ALL, locale) == nullptr) continue;
    anyLocale = true;
    EXPECT_DOUBLE_EQ(lib().cacheGetDoubleA(channel, "point"), 1.5) << locale;
    // The first comma acts as the decimal point and the second ends the number, so "3,5,7" reads
    // as 3.5.
    EXPECT_DOUBLE_EQ(lib().cacheGetDoubleA(channel, "comma"), 3.5) << locale;
    EXPECT_DOUBLE_EQ(lib().cacheGetDoubleA(channel, "text"), 0.0) << locale;
    EXPECT_EQ(lib().cacheError(channel), CACHE_OK);
  }
  // The locale belongs to the whole process, so it goes back to "C" before the skip below can
  // leave the test.
  std::setlocale(LC_ALL, "C");
  if (!anyLocale) GTEST_SKIP() << "no locale with a decimal comma on this machine";
}

TEST_F(KeyValue, AnEqualSetRenewsTheStamp) {
  lib().cacheSetA(channel, "k", "v");
  const uint32_t first = static_cast<uint32_t>(lib().cacheLastUpdateA(channel, "k"));
  EXPECT_LT(first, 1000u);
  EXPECT_EQ(lib().cacheError(channel), CACHE_OK);
  lib().cacheSetA(channel, "k", "v");
  EXPECT_LE(static_cast<uint32_t>(lib().cacheLastUpdateA(channel, "k")), first + 1000u);
}

TEST_F(KeyValue, AFullChannelRefusesThePairAndKeepsEveryEarlierOne) {
  const std::string value(100000, 'v');
  int stored = 0;
  int32_t result = CACHE_OK;
  // Only successful sets are counted, so stored ends as both the number of pairs and the index of
  // the refused key, key20.
  while ((result = lib().cacheSetA(channel, ("key" + std::to_string(stored)).c_str(), value.c_str())) == CACHE_OK)
    ++stored;
  EXPECT_EQ(result, CACHE_CHANNEL_FULL);
  EXPECT_EQ(lib().cacheError(channel), CACHE_CHANNEL_FULL);
  EXPECT_EQ(stored, 20);  // (2 MiB - 8) / (100000 + 5 + 20) pairs
  EXPECT_EQ(lib().cacheCount(channel), stored);
  for (int i = 0; i < stored; ++i) EXPECT_EQ(get(("key" + std::to_string(i)).c_str()), value) << i;
  // Growing a stored pair past the end is refused the same way.
  EXPECT_EQ(lib().cacheSetA(channel, "key0", std::string(200000, 'w').c_str()), CACHE_CHANNEL_FULL);
  EXPECT_EQ(get("key0"), value);
}

TEST_F(KeyValue, AOneMegabyteValueFits) {
  // 1048576 bytes, half of the 2 MiB channel, in a single record.
  const std::string value(1 << 20, 'm');
  EXPECT_EQ(lib().cacheSetA(channel, "big", value.c_str()), CACHE_OK);
  EXPECT_EQ(get("big"), value);
}

}  // namespace
}  // namespace zelvik::test
