// The fault report's lines and boxes, from records made by hand.
#include "fault/fault_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include "support/second_user.h"
#endif

#include "fault/fault_log_fixture.h"
#include "frame/utc_seconds.h"
#include "support/inaccessible_page.h"

namespace zelvik {
namespace {

using test::FaultLogTest;
using test::readFile;
using test::ShownBox;

// The registers hold 0x10, 0x11, ... in the order of their lines.
fault::CMyException accessViolationAt(uintptr_t address) {
  // Fields not assigned here keep their initial values; the tests that pass this record on
  // unchanged expect "Can continue: 1".
  platform::FaultRecord record;
  record.code = 0xC0000005;
  record.address = address;
  record.parameterCount = 2;
  // These two values come back as "Param[0]: 00000001" and "Param[1]: 0000005a" in the expected
  // lines.
  record.parameters[0] = 1;
  record.parameters[1] = 0x5a;
  record.registerHexDigits = test::registerDigits();
  record.registerCount = static_cast<int>(test::registerNames().size());
  for (int i = 0; i < record.registerCount; ++i) {
    record.registers[i] = {test::registerNames()[i].c_str(), 0x10u + static_cast<uint64_t>(i)};
  }
  return {record.code, record};
}

// Builds the line expected for one register of accessViolationAt(). With eight hex digits, index 2
// holds 0x10 + 2, so the value reads 00000012. The cast matters because %x takes an unsigned int,
// which a size_t need not match.
std::string registerLine(size_t index) {
  char value[32];
  std::snprintf(value, sizeof value, "%0*x", test::registerDigits(), static_cast<unsigned>(0x10 + index));
  return test::registerNames()[index] + ": " + value;
}

// Splits at the platform's line end, which may be longer than one byte. Text after the last line
// end is dropped, so "a", end, "b" gives only "a"; a report whose last line is not ended comes out
// one line short.
std::vector<std::string> linesOf(const std::string& contents) {
  std::vector<std::string> lines;
  const std::string end = test::textLineEnd();
  for (size_t start = 0, at; (at = contents.find(end, start)) != std::string::npos; start = at + end.size()) {
    lines.push_back(contents.substr(start, at - start));
  }
  return lines;
}

class FaultReportTest : public FaultLogTest {
 protected:
  // A log that does not exist reads as no lines at all, so check the count before indexing into
  // the result.
  std::vector<std::string> logLines() const { return linesOf(readFile(scratch.logPath()).value_or("")); }
};

TEST_F(FaultReportTest, LinesFollowTheFormatInOrder) {
  // An address that is no module's: the report has no "Module:" line.
  fault::writeFaultReport("cacheSetA", accessViolationAt(0));
  const std::vector<std::string> lines = logLines();
  // One time line, the sixteen lines compared below and six lines about the system. The assertion
  // comes first because the indexes below reach up to 22.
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
  // Only the fixed beginnings are compared, since the rest of these lines depends on the machine
  // that runs the test.
  EXPECT_EQ(lines[19].substr(0, 9), "\t\t Type: ");
  EXPECT_EQ(lines[22].substr(0, 4), "OS: ");
  EXPECT_EQ(boxes(), std::vector<ShownBox>{test::kReportWrittenBox});
}

// "Systemtime: dd.mm.yyyy hh:mm:ss.mmm": the day before the month, in UTC.
TEST_F(FaultReportTest, TheTimeLineNamesTheMomentOfTheReportInUtc) {
  const int64_t before = platform::unixSeconds();
  fault::writeFaultReport("cacheSetA", accessViolationAt(0));
  const int64_t after = platform::unixSeconds();
  const std::vector<std::string> lines = logLines();
  ASSERT_FALSE(lines.empty());
  platform::UtcTime time;
  // sscanf returns how many fields it filled, so 7 means that every member of the time was read
  // before it is used. The widths cap each number at the digits the format gives it.
  ASSERT_EQ(std::sscanf(lines[0].c_str(), "Systemtime: %2hu.%2hu.%4hu %2hu:%2hu:%2hu.%3hu", &time.day, &time.month,
                        &time.year, &time.hour, &time.minute, &time.second, &time.milliseconds),
            7)
      << lines[0];
  const std::optional<int64_t> named = test::secondsOf(time);
  ASSERT_TRUE(named.has_value()) << lines[0];
  // A second of slack on each side allows for the fraction cut off by whole seconds and for small
  // differences between the two clock readings. A swapped day and month would normally land far
  // outside it.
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
  // The three reports go into one log, so the loop below has to find where each begins.
  for (const Case& c : cases) {
    fault::CMyException fault = accessViolationAt(0);
    // The parameter array still holds both values; only the count shrinks, so the report must stop
    // at the count and not at the contents.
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
  // Looks for part of the name only, so the directory and any extension do not matter. The test
  // program's file name must keep containing "unit_tests".
  EXPECT_NE(log.reports[0].module->find("unit_tests"), std::string::npos) << *log.reports[0].module;
  EXPECT_LE(log.reports[0].moduleBase, address);
  EXPECT_EQ(log.reports[0].address, address);
#ifdef _WIN32
  ASSERT_TRUE(log.reports[1].module.has_value());  // VirtualQuery knows every reserved region
#endif
  // Elsewhere than on Windows the report may leave the module line out for such a region, but if
  // it has one, the line must say that there is no module.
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
  // The last character of the scratch path serves as the separator. For a scratch path of 20 bytes
  // and a length of 100, this adds 79 letters and one separator. The length must be greater than
  // the scratch path's size plus one, because the subtraction is unsigned and would wrap round.
  const std::string directory = scratch + std::string(length - scratch.size() - 1, 'd') + scratch.back();
  std::error_code ignored;
  std::filesystem::create_directories(directory, ignored);
  return directory;
}

TEST_F(FaultReportTest, ALogThatCannotBeOpenedLeavesOnlyTheOtherBox) {
  // This directory is never created. The last check of the test makes sure that writing a report
  // does not create it either.
  const std::string missing = scratch.path() + "missing" + scratch.path().back();
  // Covers both an empty directory name and a well-formed one that leads nowhere; each must end in
  // its own box.
  for (const std::string& directory : {std::string(), missing}) {
    useTemporaryDirectory(directory);
    fault::writeFaultReport("cacheSetA", accessViolationAt(0));
  }
  EXPECT_EQ(boxes(), (std::vector<ShownBox>{test::kLogUnavailableBox, test::kLogUnavailableBox}));
  EXPECT_FALSE(logExists());
  EXPECT_FALSE(readFile(missing + test::faultLogFileName()).has_value());
}

TEST_F(FaultReportTest, ThePathMayHaveAtMostTwoHundredFiftyNineBytes) {
  // The directory and the log's file name must fit in 260 bytes with the
  // terminator.
  const size_t longestDirectory = 259 - std::strlen(platform::faultLogFileName().text);
  // A file name of 15 bytes, for example, would leave 244 for the directory: 259 bytes together,
  // and the terminator fills the 260th.
  const std::string longest = directoryOfLength(scratch.path(), longestDirectory);
  useTemporaryDirectory(longest);
  fault::writeFaultReport("cacheSetA", accessViolationAt(0));
  EXPECT_TRUE(readFile(longest + test::faultLogFileName()).has_value());

  // One more byte brings the path to 260, which leaves no room for the terminator. The boxes at
  // the end keep the order of the two calls.
  const std::string tooLong = directoryOfLength(scratch.path(), longestDirectory + 1);
  useTemporaryDirectory(tooLong);
  fault::writeFaultReport("cacheSetA", accessViolationAt(0));
  EXPECT_FALSE(readFile(tooLong + test::faultLogFileName()).has_value());
  EXPECT_EQ(boxes(), (std::vector<ShownBox>{test::kReportWrittenBox, test::kLogUnavailableBox}));
}

#ifndef _WIN32
// What goes to standard error while it lives, read back by text().
class CapturedStandardError {
 public:
  // Flushing first sends text that is already buffered to the real standard error. The swap is
  // made on the descriptor, so output is caught whether it is written through stdio or straight to
  // the descriptor.
  CapturedStandardError() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO)) {
    std::fflush(stderr);
    dup2(fileno(file_), STDERR_FILENO);
  }
  // A copy would restore the same saved descriptor and close the same file a second time.
  CapturedStandardError(const CapturedStandardError&) = delete;
  CapturedStandardError& operator=(const CapturedStandardError&) = delete;
  ~CapturedStandardError() {
    restore();
    std::fclose(file_);
  }

  // Ends the capture: whatever is written to standard error afterwards goes to its real
  // destination.
  std::string text() {
    restore();
    std::string text;
    // The duplicated descriptor shares its file position with file_, so after the writes it stands
    // at the end of the text.
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  // Called by both text() and the destructor; the -1 makes the second call do nothing. The flush
  // must come before dup2, or text still buffered would miss the file and appear on the real
  // standard error.
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }

  std::FILE* file_;
  int saved_;
};

// Uses lstat so that a symbolic link is described itself and not the file it leads to. If the call
// fails, the test is marked as failed and the caller gets an all-zero status.
struct stat statusOf(const std::string& path) {
  struct stat status = {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

TEST_F(FaultReportTest, TheLogIsAFileOfTheUsersOwnThatOnlyTheyMayReadAndWrite) {
  struct Case {
    const char* what;
    mode_t umask;
    mode_t found;  // the mode of a log that is there already, or 0 for none
  };
  const Case cases[] = {
      {"made under the usual umask", 022, 0},
      {"made under a umask that takes the owner's bits", 0277, 0},
      {"found open to everyone", 022, 0666},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(scratch.logPath());
    if (c.found != 0) {
      std::fclose(std::fopen(scratch.logPath().c_str(), "w"));
      // fopen's own mode is cut by the current umask, so under 022 the file would get 0644; chmod
      // sets exactly the mode of the case.
      chmod(scratch.logPath().c_str(), c.found);
    }
    // The umask belongs to the whole process, so it is put back right after the report, before any
    // check runs.
    const mode_t previous = umask(c.umask);
    fault::writeFaultReport("cacheSetA", accessViolationAt(0));
    umask(previous);
    const struct stat status = statusOf(scratch.logPath());
    EXPECT_TRUE(S_ISREG(status.st_mode)) << c.what;
    // The mask also covers the set-id and sticky bits, so none of those may be set. Under umask
    // 0277 a file created with 0600 would get only 0400, so creation alone does not satisfy this
    // check.
    EXPECT_EQ(status.st_mode & 07777, 0600u) << c.what;
    EXPECT_EQ(status.st_uid, geteuid()) << c.what;
    EXPECT_EQ(reportedExports(), std::vector<std::string>{"cacheSetA"}) << c.what;
  }
}

// Another user may put anything at the log's name in a temporary directory
// that all users share. Whatever it is, the user's report goes neither into
// it nor through it, and reaches standard error instead, after a line that
// names the log and why it was refused.
TEST_F(FaultReportTest, WhatAnotherUserPutInThePlaceOfTheLogIsRefusedAndTheReportGoesToStandardError) {
  if (const std::string absence = test::secondUserAbsence(); !absence.empty()) GTEST_SKIP() << absence;
  // The second user needs to write into the directory; without the sticky
  // bit the kernel follows their symbolic links for anyone, as it does in
  // /tmp where fs.protected_symlinks is off.
  chmod(scratch.path().c_str(), 0777);
  const std::string log = scratch.logPath();
  const std::string usersFile = scratch.path() + "the-users-file";
  const std::string usersText = "the user's own text\n";
  std::FILE* file = std::fopen(usersFile.c_str(), "w");
  std::fputs(usersText.c_str(), file);
  std::fclose(file);

  struct Case {
    const char* what;
    std::function<bool()> plant;
    std::optional<std::string> readThroughTheName;  // what the name gives afterwards (a FIFO is not read)
  };
  const Case cases[] = {
      {"a symbolic link to a file of the user's",
       [&] { return test::runAsSecondUser({"ln", "-s", usersFile, log}) == 0; }, usersText},
      {"an empty file that everyone may read",
       [&] { return test::runAsSecondUser({"sh", "-c", "touch \"$1\" && chmod 666 \"$1\"", "sh", log}) == 0; },
       ""},
      {"a FIFO, whose open would wait for a reader", [&] { return test::runAsSecondUser({"mkfifo", log}) == 0; },
       std::nullopt},
      // Made by the user, since fs.protected_hardlinks, where it is on, keeps
      // another user from linking a file they may not write.
      {"a second name of a file of the user's", [&] { return link(usersFile.c_str(), log.c_str()) == 0; },
       usersText},
  };
  for (const Case& c : cases) {
    // Removing a symbolic link or a second name leaves the user's file in place for the next case.
    std::filesystem::remove(log);
    ASSERT_TRUE(c.plant()) << "could not plant " << c.what << " at " << log;
    // Starts after the planting, so that output of the helper commands stays out of the captured
    // text.
    CapturedStandardError captured;
    fault::writeFaultReport("cacheSetA", accessViolationAt(0));
    const std::string written = captured.text();

    const std::string heading = "zelvik: cannot append to the fault log " + log + ": ";
    // rfind with position 0 matches only at the very start, so nothing may come before the
    // heading.
    EXPECT_EQ(written.rfind(heading, 0), 0u) << c.what << ": " << written;
    const size_t reportStart = written.find('\n') + 1;
    // The system's reason stands between the heading and these words and is not compared, since
    // its wording may differ.
    EXPECT_NE(written.find("; the report follows\n"), std::string::npos) << c.what << ": " << written;
    // The rest is read by the parser used for log files, so standard error must carry a complete
    // report in the same format.
    const test::FaultLog report = test::parseFaultLog(written.substr(reportStart));
    EXPECT_EQ(report.error, "") << c.what;
    ASSERT_EQ(report.reports.size(), 1u) << c.what << ": " << written;
    EXPECT_EQ(report.reports[0].exportName, "cacheSetA") << c.what;
    EXPECT_EQ(readFile(usersFile), usersText) << c.what;
    // Reading a FIFO that nobody writes to would block. In the other cases the unchanged contents
    // show that nothing was written through the name, even where the file's mode would have
    // allowed it.
    if (c.readThroughTheName) {
      EXPECT_EQ(readFile(log), c.readThroughTheName) << c.what;
    }
  }
  EXPECT_EQ(boxes(), std::vector<ShownBox>(std::size(cases), test::kLogUnavailableBox));
}
#endif

}  // namespace
}  // namespace zelvik
