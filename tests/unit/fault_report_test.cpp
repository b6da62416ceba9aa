// The fault report's lines and boxes, from records made by hand.
#include "fault/fault_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fault_log_fixture.h"
#include "support/inaccessible_page.h"
#include "unit/utc_seconds.h"

namespace zelvik {
namespace {

using test::FaultLogTest;
using test::readFile;
using test::ShownBox;

// The registers hold 0x10, 0x11, ... in the order of their lines.
fault::CMyException accessViolationAt(uintptr_t address) {
  platform::FaultRecord record;
  // By the Windows convention for an access violation, a first parameter of 1 means a write and
  // the second is the address it tried to reach.
  record.code = 0xC0000005;
  record.address = address;
  record.parameterCount = 2;
  record.parameters[0] = 1;
  record.parameters[1] = 0x5a;
  record.registerHexDigits = test::registerDigits();
  record.registerCount = static_cast<int>(test::registerNames().size());
  for (int i = 0; i < record.registerCount; ++i) {
    // Each register gets a value of its own, so that two swapped lines cannot pass for right ones:
    // index 0 holds 0x10 and index 8 holds 0x18.
    record.registers[i] = {test::registerNames()[i].c_str(), 0x10u + static_cast<uint64_t>(i)};
  }
  return {record.code, record};
}

std::string registerLine(size_t index) {
  char value[32];
  // The star takes the width from registerDigits() and pads with zeros: with 8 digits, index 3
  // gives 00000013.
  std::snprintf(value, sizeof value, "%0*x", test::registerDigits(), static_cast<unsigned>(0x10 + index));
  return test::registerNames()[index] + ": " + value;
}

std::vector<std::string> linesOf(const std::string& contents) {
  std::vector<std::string> lines;
  const std::string end = test::textLineEnd();
  // Only text closed by a line end counts as a line: with \n as the end, "a\n\nb" gives "a" and an
  // empty line, and the unfinished "b" is dropped.
  for (size_t start = 0, at; (at = contents.find(end, start)) != std::string::npos; start = at + end.size()) {
    lines.push_back(contents.substr(start, at - start));
  }
  return lines;
}

class FaultReportTest : public FaultLogTest {
 protected:
  // A log that is missing reads as no lines at all, so a test must check the count before it
  // indexes the result.
  std::vector<std::string> logLines() const { return linesOf(readFile(scratch.logPath()).value_or("")); }
};

TEST_F(FaultReportTest, LinesFollowTheFormatInOrder) {
  // An address that is no module's: the report has no "Module:" line.
  fault::writeFaultReport("cacheSetA", accessViolationAt(0));
  const std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), 23u);
  const std::vector<std::string> middle(lines.begin() + 1, lines.begin() + 17);
  const std::vector<std::string> expected = {
      "EXCEPTION in function cacheSetA, code c0000005",
      "Can continue: 1",
      "Address: 00000000",
      "Param[0]: 00000001",
      "Param[1]: 0000005a",
      "",
      registerLine(0),
      registerLine(1),
      registerLine(2),
      registerLine(3),
      registerLine(4),
      registerLine(5),
      registerLine(6),
      registerLine(7),
      registerLine(8),
      "",
  };
  EXPECT_EQ(middle, expected);
  EXPECT_EQ(lines[17], "System info:");
  EXPECT_EQ(lines[19].substr(0, 9), "\t\t Type: ");
  EXPECT_EQ(lines[22].substr(0, 4), "OS: ");
  EXPECT_EQ(boxes(), std::vector<ShownBox>{test::kReportWrittenBox});
}

// "Systemtime: dd.mm.yyyy hh:mm:ss.mmm": the day before the month, in UTC.
TEST_F(FaultReportTest, TheTimeLineNamesTheMomentOfTheReportInUtc) {
  // The clock is read on both sides of the report, so the logged time must fall between the two
  // readings however slow the run is; the checks below allow one more second at each end.
  const int64_t before = platform::unixSeconds();
  fault::writeFaultReport("cacheSetA", accessViolationAt(0));
  const int64_t after = platform::unixSeconds();
  const std::vector<std::string> lines = logLines();
  ASSERT_FALSE(lines.empty());
  platform::UtcTime time;
  ASSERT_EQ(std::sscanf(lines[0].c_str(), "Systemtime: %2hu.%2hu.%4hu %2hu:%2hu:%2hu.%3hu", &time.day, &time.month,
                        &time.year, &time.hour, &time.minute, &time.second, &time.milliseconds),
            7)
      << lines[0];
  const std::optional<int64_t> named = test::secondsOf(time);
  ASSERT_TRUE(named.has_value()) << lines[0];
  EXPECT_GE(*named, before - 1) << lines[0];
  EXPECT_LE(*named, after + 1) << lines[0];
}

TEST_F(FaultReportTest, RecordDetailsChangeOnlyTheirOwnLines) {
  struct Case {
    const char* what;
    uint32_t parameterCount;
    uint32_t flags;
    const char* continueLine;
  };
  const Case cases[] = {
      {"no parameters", 0, 0, "Can continue: 1"},
      {"one parameter", 1, 0, "Can continue: 1"},
      {"not continuable", 2, 1, "Can continue: 0"},
  };
  for (const Case& c : cases) {
    fault::CMyException fault = accessViolationAt(0);
    // The helper has filled in both parameter values; the count alone decides how many of them are
    // reported.
    fault.records.parameterCount = c.parameterCount;
    fault.records.flags = c.flags;
    fault::writeFaultReport("cacheCount", fault);
  }
  const test::FaultLog log = this->log();
  ASSERT_EQ(log.error, "");
  ASSERT_EQ(log.reports.size(), std::size(cases));
  const std::vector<std::string> lines = logLines();
  size_t reportStart = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(log.reports[i].parameters.size(), cases[i].parameterCount) << cases[i].what;
    EXPECT_EQ(lines[reportStart + 2], cases[i].continueLine) << cases[i].what;
    // Address, the parameters, then the empty line.
    EXPECT_EQ(lines[reportStart + 4 + cases[i].parameterCount], "") << cases[i].what;
    reportStart += 21 + cases[i].parameterCount;
  }
}

// Exists only for its address, which lies in the code of the test program itself.
void somewhereInTheProgram() {}

TEST_F(FaultReportTest, ModuleLineNamesTheImageOfTheFaultingCode) {
  const auto address = reinterpret_cast<uintptr_t>(&somewhereInTheProgram);
  fault::writeFaultReport("cacheKeyW", accessViolationAt(address));
  // A region that is memory but no image names no file.
  fault::writeFaultReport("cacheKeyW", accessViolationAt(reinterpret_cast<uintptr_t>(test::inaccessiblePage())));
  const test::FaultLog log = this->log();
  ASSERT_EQ(log.error, "");
  ASSERT_EQ(log.reports.size(), 2u);
  ASSERT_TRUE(log.reports[0].module.has_value());
  EXPECT_NE(log.reports[0].module->find("unit_tests"), std::string::npos) << *log.reports[0].module;
  EXPECT_LE(log.reports[0].moduleBase, address);
  EXPECT_EQ(log.reports[0].address, address);
#ifdef _WIN32
  ASSERT_TRUE(log.reports[1].module.has_value());  // VirtualQuery knows every reserved region
#endif
  // Outside Windows the report may leave the module line out for such a region, but if it writes
  // one, the line must say that there is no module.
  if (log.reports[1].module) {
    EXPECT_EQ(*log.reports[1].module, "(no module)");
  }
}

TEST_F(FaultReportTest, TwoReportsFollowOneAnotherWhole) {
  fault::writeFaultReport("cacheKeyA", accessViolationAt(0));
  fault::writeFaultReport("cacheValueA", accessViolationAt(0));
  const test::FaultLog log = this->log();
  ASSERT_EQ(log.error, "");
  ASSERT_EQ(log.reports.size(), 2u);
  EXPECT_EQ(log.reports[0].exportName, "cacheKeyA");
  EXPECT_EQ(log.reports[1].exportName, "cacheValueA");
  const std::vector<std::string> lines = logLines();
  EXPECT_EQ(lines[22].substr(0, 4), "OS: ");
  EXPECT_EQ(lines[23].substr(0, 12), "Systemtime: ");
  EXPECT_EQ(boxes(), (std::vector<ShownBox>{test::kReportWrittenBox, test::kReportWrittenBox}));
}

// A directory inside the scratch directory whose path, with its separator,
// has `length` bytes.
std::string directoryOfLength(const std::string& scratch, size_t length) {
  // One byte goes to the separator, copied from the end of scratch, and the d's fill the rest: a
  // scratch path of 20 bytes and a length of 50 give 29 of them. The length must exceed the
  // scratch path's, or the unsigned subtraction wraps round.
  const std::string directory = scratch + std::string(length - scratch.size() - 1, 'd') + scratch.back();
  std::error_code ignored;
  std::filesystem::create_directories(directory, ignored);
  return directory;
}

TEST_F(FaultReportTest, ALogThatCannotBeOpenedLeavesOnlyTheOtherBox) {
  const std::string missing = scratch.path() + "missing" + scratch.path().back();
  for (const std::string& directory : {std::string(), missing}) {
    useTemporaryDirectory(directory);
    fault::writeFaultReport("cacheSetA", accessViolationAt(0));
  }
  EXPECT_EQ(boxes(), (std::vector<ShownBox>{test::kLogUnavailableBox, test::kLogUnavailableBox}));
  EXPECT_FALSE(logExists());
  EXPECT_FALSE(readFile(missing + "zelvik.elog").has_value());
}

TEST_F(FaultReportTest, ThePathMayHaveAtMostTwoHundredFiftyNineBytes) {
  // The directory and the log's file name must fit in 260 bytes with the
  // terminator.
  const size_t longestDirectory = 259 - std::strlen(platform::faultLogFileName());
  // With the 11 bytes of zelvik.elog the longest directory has 248 bytes: 248 + 11 + 1 for the
  // terminator is 260. One byte more needs 261, and the log must then be refused.
  const std::string longest = directoryOfLength(scratch.path(), longestDirectory);
  useTemporaryDirectory(longest);
  fault::writeFaultReport("cacheSetA", accessViolationAt(0));
  EXPECT_TRUE(readFile(longest + "zelvik.elog").has_value());

  const std::string tooLong = directoryOfLength(scratch.path(), longestDirectory + 1);
  useTemporaryDirectory(tooLong);
  fault::writeFaultReport("cacheSetA", accessViolationAt(0));
  EXPECT_FALSE(readFile(tooLong + "zelvik.elog").has_value());
  EXPECT_EQ(boxes(), (std::vector<ShownBox>{test::kReportWrittenBox, test::kLogUnavailableBox}));
}

}  // namespace
}  // namespace zelvik
