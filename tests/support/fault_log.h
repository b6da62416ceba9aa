// Reading the fault log back: its reports, checked line by line against the
// log's format, and the places a test sends it to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelvik::test {

struct FaultReport {
  std::string exportName;
  uint32_t code = 0;
  int canContinue = -1;
  std::optional<std::string> module;  // line 4, when there is one
  uint64_t moduleBase = 0;
  uint64_t address = 0;
  std::vector<uint64_t> parameters;
  std::vector<std::string> registerNames;  // in the order of the lines
};

struct FaultLog {
  std::vector<FaultReport> reports;
  std::string error;  // empty when every line was as the format says
};

// What the reports of this platform look like: the text line end ("\r\n" on
// Windows), and the names of the register lines in order with the digits of
// their values (EAX ... EIP, 8 on Windows; RAX ... RIP, 16 on x86-64).
const char* textLineEnd();
const std::vector<std::string>& registerNames();
int registerDigits();

// The log's file name in the temporary directory: "zelvik.elog" on Windows,
// where that directory is the user's own, and one for each user elsewhere,
// "zelvik.<uid>.elog".
std::string faultLogFileName();

// Parses a whole log. Lines must end in the platform's text line end ("\r\n"
// on Windows); reports follow one another with nothing between them.
FaultLog parseFaultLog(const std::string& contents);

// The file's bytes, or nullopt when it does not exist.
std::optional<std::string> readFile(const std::string& path);

// A fresh directory, removed with everything in it at destruction.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory();
  const std::string& path() const { return path_; }  // ends in the separator
  std::string logPath() const { return path_ + faultLogFileName(); }

 private:
  std::string path_;
};

// Points the temporary directory of this process, and of the children it
// starts, at `directory` (TMP and TEMP on Windows, TMPDIR elsewhere) until
// destruction.
class TemporaryDirectoryOverride {
 public:
  explicit TemporaryDirectoryOverride(const std::string& directory);
  TemporaryDirectoryOverride(const TemporaryDirectoryOverride&) = delete;
  TemporaryDirectoryOverride& operator=(const TemporaryDirectoryOverride&) = delete;
  ~TemporaryDirectoryOverride();

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace zelvik::test
