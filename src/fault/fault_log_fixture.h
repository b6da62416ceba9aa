// A fixture for tests that make faults: the fault log goes into a fresh
// directory of the test's own, and the message boxes are recorded instead of
// shown.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "support/fault_log.h"

namespace zelvik::test {

struct ShownBox {
  std::string text;
  std::string caption;
  bool operator==(const ShownBox&) const = default;
};

class FaultLogTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // What the temporary directory answers from now on; an empty text means
  // there is none.
  void useTemporaryDirectory(const std::string& directory);
  // Runs `check` whenever a box is shown, before it is recorded.
  void onEveryBox(void (*check)());

  std::vector<ShownBox> boxes() const;
  bool logExists() const;
  FaultLog log() const;  // the parsed log, or an error when it is missing or malformed
  // The export names of the log's reports in order, or the one entry
  // "error: ..." when the log is missing or malformed.
  std::vector<std::string> reportedExports() const;

  ScratchDirectory scratch;

 private:
  static size_t answerTemporaryDirectory(char* out, size_t outBytes);
  static void recordBox(const char* text, const char* caption);

  static FaultLogTest* current_;
  std::string directory_;
  void (*check_)() = nullptr;
  mutable std::mutex mutex_;
  std::vector<ShownBox> boxes_;
};

inline const ShownBox kReportWrittenBox{"ZELVIK exception occured, check " + faultLogFileName(), "Exception"};
inline const ShownBox kLogUnavailableBox{"ZELVIK unhandled exception", "Exception"};

}  // namespace zelvik::test
