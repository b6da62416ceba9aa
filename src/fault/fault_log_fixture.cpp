#include "fault/fault_log_fixture.h"

#include <cstring>

#include "frame/intervention_testing.h"

namespace zelvik::test {

FaultLogTest* FaultLogTest::current_ = nullptr;

void FaultLogTest::SetUp() {
  directory_ = scratch.path();
  current_ = this;
  intervention::temporaryDirectory = answerTemporaryDirectory;
  intervention::messageBox = recordBox;
}

void FaultLogTest::TearDown() {
  intervention::temporaryDirectory = nullptr;
  intervention::messageBox = nullptr;
  current_ = nullptr;
}

void FaultLogTest::useTemporaryDirectory(const std::string& directory) { directory_ = directory; }
void FaultLogTest::onEveryBox(void (*check)()) { check_ = check; }

// As the platform answers: the text with its terminator, or 0 when there is
// none or it does not fit.
size_t FaultLogTest::answerTemporaryDirectory(char* out, size_t outBytes) {
  const std::string& directory = current_->directory_;
  if (directory.empty() || directory.size() >= outBytes) return 0;
  std::memcpy(out, directory.c_str(), directory.size() + 1);
  return directory.size();
}

void FaultLogTest::recordBox(const char* text, const char* caption) {
  if (current_->check_ != nullptr) current_->check_();
  const std::lock_guard<std::mutex> lock(current_->mutex_);
  current_->boxes_.push_back({text, caption});
}

std::vector<ShownBox> FaultLogTest::boxes() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return boxes_;
}

bool FaultLogTest::logExists() const { return readFile(scratch.logPath()).has_value(); }

FaultLog FaultLogTest::log() const {
  const auto contents = readFile(scratch.logPath());
  if (!contents) return {{}, "no log at " + scratch.logPath()};
  return parseFaultLog(*contents);
}

std::vector<std::string> FaultLogTest::reportedExports() const {
  const FaultLog parsed = log();
  if (!parsed.error.empty()) return {"error: " + parsed.error};
  std::vector<std::string> names;
  for (const FaultReport& report : parsed.reports) names.push_back(report.exportName);
  return names;
}

}  // namespace zelvik::test
