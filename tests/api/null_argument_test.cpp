// Null arguments to the exports on a channel. A null handle, given to every
// export that takes one, gets the export's failure result (-6, 0, 0.0 or the
// empty text, never a null pointer) and -6 in the process's last error, with
// no fault report and no channel touched. A null text with a live handle gets
// the failure result and -6 in that handle's last error, and changes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "support/fault_log.h"
#include "support/library.h"
#include "support/names.h"

namespace zelvik::test {
namespace {

// What an export gave back, written so that rows compare results of every
// type: a number as it prints (0.0 and -0.0 apart), a text quoted, and a null
// pointer as such.
std::string shown(int32_t number) { return std::to_string(number); }
std::string shown(double number) {
  std::ostringstream out;
  out.precision(17);
  out << number;
  return out.str();
}
std::string shown(const char* text) { return text == nullptr ? "null" : '"' + std::string(text) + '"'; }
std::string shown(const char16_t* text) {
  if (text == nullptr) return "null";
  std::string units;
  for (; *text != 0; ++text) units += *text < 0x80 ? static_cast<char>(*text) : '?';
  return "u\"" + units + '"';
}

const std::string kBadArgument = shown(CACHE_BAD_ARGUMENT);

TEST(NullHandle, EveryExportThatTakesAHandleRefusesItToTheProcess) {
  const Library& l = lib();
  // A channel of this process's, with a pair and a last error of its own,
  // which no call through a null handle may reach.
  zelvik_channel* witness = l.cacheInitA(uniqueName("witness").c_str(), 2);
  ASSERT_NE(witness, nullptr);
  ASSERT_EQ(l.cacheSetA(witness, "kept", "safe"), CACHE_OK);
  l.cacheGetA(witness, "none");  // CACHE_NOT_FOUND in the handle's last error

  // A fault caught by a guard would leave a report in the temporary
  // directory, which is a fresh one while the calls run. The library is
  // loaded above, so its private copy stays in the real one.
  const ScratchDirectory logDirectory;
  const TemporaryDirectoryOverride temporary(logDirectory.path());

  struct Row {
    const char* exportName;
    std::function<std::string()> call;
    std::string failureResult;
  };
  const Row rows[] = {
      {"cacheCleanup", [&] { return shown(l.cacheCleanup(nullptr)); }, kBadArgument},
      {"cacheClose", [&] { return shown(l.cacheClose(nullptr)); }, kBadArgument},
      {"cacheCount", [&] { return shown(l.cacheCount(nullptr)); }, kBadArgument},
      {"cacheDebugEnable", [&] { return shown(l.cacheDebugEnable(nullptr, 1)); }, kBadArgument},
      {"cacheDeleteA", [&] { return shown(l.cacheDeleteA(nullptr, "kept")); }, kBadArgument},
      {"cacheDeleteW", [&] { return shown(l.cacheDeleteW(nullptr, u"kept")); }, kBadArgument},
      {"cacheExistsA", [&] { return shown(l.cacheExistsA(nullptr, "kept")); }, "0"},
      {"cacheExistsW", [&] { return shown(l.cacheExistsW(nullptr, u"kept")); }, "0"},
      {"cacheGetA", [&] { return shown(l.cacheGetA(nullptr, "kept")); }, "\"\""},
      {"cacheGetW", [&] { return shown(l.cacheGetW(nullptr, u"kept")); }, "u\"\""},
      {"cacheGetDoubleA", [&] { return shown(l.cacheGetDoubleA(nullptr, "kept")); }, "0"},
      {"cacheGetDoubleW", [&] { return shown(l.cacheGetDoubleW(nullptr, u"kept")); }, "0"},
      {"cacheGetIntA", [&] { return shown(l.cacheGetIntA(nullptr, "kept")); }, "0"},
      {"cacheGetIntW", [&] { return shown(l.cacheGetIntW(nullptr, u"kept")); }, "0"},
      {"cacheKeyA", [&] { return shown(l.cacheKeyA(nullptr, 0)); }, "\"\""},
      {"cacheKeyW", [&] { return shown(l.cacheKeyW(nullptr, 0)); }, "u\"\""},
      {"cacheLastUpdateA", [&] { return shown(l.cacheLastUpdateA(nullptr, "kept")); }, "0"},
      {"cacheLastUpdateW", [&] { return shown(l.cacheLastUpdateW(nullptr, u"kept")); }, "0"},
      {"cacheSetA", [&] { return shown(l.cacheSetA(nullptr, "kept", "lost")); }, kBadArgument},
      {"cacheSetW", [&] { return shown(l.cacheSetW(nullptr, u"kept", u"lost")); }, kBadArgument},
      {"cacheValueA", [&] { return shown(l.cacheValueA(nullptr, 0)); }, "\"\""},
      {"cacheValueW", [&] { return shown(l.cacheValueW(nullptr, 0)); }, "u\"\""},
      {"cacheWipeA", [&] { return shown(l.cacheWipeA(nullptr, "")); }, kBadArgument},
      {"cacheWipeW", [&] { return shown(l.cacheWipeW(nullptr, u"")); }, kBadArgument},
  };
  for (const Row& row : rows) {
    l.cacheError(nullptr);  // back to CACHE_OK, so that the row must write its -6
    EXPECT_EQ(row.call(), row.failureResult) << row.exportName;
    EXPECT_EQ(l.cacheError(nullptr), CACHE_BAD_ARGUMENT) << row.exportName;
  }

  const auto log = readFile(logDirectory.logPath());
  EXPECT_FALSE(log.has_value()) << "a null handle reached a guard's fault path:\n" << log.value_or("");
  EXPECT_EQ(l.cacheError(witness), CACHE_NOT_FOUND);
  EXPECT_EQ(l.cacheCount(witness), 1);
  EXPECT_STREQ(l.cacheGetA(witness, "kept"), "safe");
  EXPECT_EQ(l.cacheClose(witness), CACHE_OK);
}

// Each row passes a null key, value or prefix through a handle of a channel
// that holds one pair.
TEST(NullText, EveryTextOfEveryExportOnAChannelIsRefusedToItsHandle) {
  const Library& l = lib();
  zelvik_channel* channel = l.cacheInitA(uniqueName("null-text").c_str(), 2);
  ASSERT_NE(channel, nullptr);
  ASSERT_EQ(l.cacheSetA(channel, "kept", "safe"), CACHE_OK);

  struct Row {
    const char* call;
    std::function<std::string()> run;
    std::string failureResult;
  };
  const Row rows[] = {
      {"cacheSetA key", [&] { return shown(l.cacheSetA(channel, nullptr, "lost")); }, kBadArgument},
      {"cacheSetA value", [&] { return shown(l.cacheSetA(channel, "kept", nullptr)); }, kBadArgument},
      {"cacheSetW key", [&] { return shown(l.cacheSetW(channel, nullptr, u"lost")); }, kBadArgument},
      {"cacheSetW value", [&] { return shown(l.cacheSetW(channel, u"kept", nullptr)); }, kBadArgument},
      {"cacheGetA", [&] { return shown(l.cacheGetA(channel, nullptr)); }, "\"\""},
      {"cacheGetW", [&] { return shown(l.cacheGetW(channel, nullptr)); }, "u\"\""},
      {"cacheGetIntA", [&] { return shown(l.cacheGetIntA(channel, nullptr)); }, "0"},
      {"cacheGetIntW", [&] { return shown(l.cacheGetIntW(channel, nullptr)); }, "0"},
      {"cacheGetDoubleA", [&] { return shown(l.cacheGetDoubleA(channel, nullptr)); }, "0"},
      {"cacheGetDoubleW", [&] { return shown(l.cacheGetDoubleW(channel, nullptr)); }, "0"},
      {"cacheLastUpdateA", [&] { return shown(l.cacheLastUpdateA(channel, nullptr)); }, "0"},
      {"cacheLastUpdateW", [&] { return shown(l.cacheLastUpdateW(channel, nullptr)); }, "0"},
      {"cacheDeleteA", [&] { return shown(l.cacheDeleteA(channel, nullptr)); }, kBadArgument},
      {"cacheDeleteW", [&] { return shown(l.cacheDeleteW(channel, nullptr)); }, kBadArgument},
      {"cacheWipeA", [&] { return shown(l.cacheWipeA(channel, nullptr)); }, kBadArgument},
      {"cacheWipeW", [&] { return shown(l.cacheWipeW(channel, nullptr)); }, kBadArgument},
      {"cacheExistsA", [&] { return shown(l.cacheExistsA(channel, nullptr)); }, "0"},
      {"cacheExistsW", [&] { return shown(l.cacheExistsW(channel, nullptr)); }, "0"},
  };
  for (const Row& row : rows) {
    // Marks both last errors with a not-found, which the row must replace
    // in the handle's and leave in the process's.
    l.cacheGetA(channel, "none");
    l.cacheChannelByPosA(255);
    EXPECT_EQ(row.run(), row.failureResult) << row.call;
    EXPECT_EQ(l.cacheError(channel), CACHE_BAD_ARGUMENT) << row.call;
    EXPECT_EQ(l.cacheError(nullptr), CACHE_NOT_FOUND) << row.call << ": the process's last error changed";
  }

  EXPECT_EQ(l.cacheCount(channel), 1);
  EXPECT_STREQ(l.cacheGetA(channel, "kept"), "safe");
  EXPECT_EQ(l.cacheClose(channel), CACHE_OK);
}

}  // namespace
}  // namespace zelvik::test
