/*
 * Reads fault logs back into structures strictly enough to catch any departure from their format,
 * and gives tests a temporary place for them. The text is first cut into lines; then one reader
 * after another takes a report from a shared position until the lines run out or an error is set.
 * That single error string is shared by all stages, and the first stage to fill it stops the
 * parsing. The scratch directory and the override of the temporary directory undo themselves when
 * they go out of scope.
 */
#include "support/fault_log.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "support/names.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <cstdlib>
#endif

namespace zelvik::test {
namespace {

#ifdef _WIN32
constexpr const char* kLineEnd = "\r\n";
#else
constexpr const char* kLineEnd = "\n";
#endif

// Cuts at the platform's line end and requires one after the last line. Empty contents give no
// lines and no error.
std::vector<std::string> splitLines(const std::string& contents, std::string& error) {
  std::vector<std::string> lines;
  const std::string end = kLineEnd;
  size_t start = 0;
  while (start < contents.size()) {
    const size_t at = contents.find(end, start);
    if (at == std::string::npos) {
      error = "the log does not end with a line end";
      return lines;
    }
    lines.push_back(contents.substr(start, at - start));
    // Where lines end in "\r\n", a line feed without its carriage return stays inside a line and
    // is caught here.
    if (lines.back().find('\n') != std::string::npos) error = "a bare line feed in line " + std::to_string(lines.size());
    start = at + end.size();
  }
  return lines;
}

uint64_t hex(const std::string& text) { return std::stoull(text, nullptr, 16); }

// Walks the lines of one report; `error` names the first line that is not as
// the format says.
class ReportReader {
 public:
  // Keeps references, so the lines, the position and the error must outlive the reader. The
  // position is the caller's: after a report it stands at the first line of the next.
  ReportReader(const std::vector<std::string>& lines, size_t& next, std::string& error)
      : lines_(lines), next_(next), error_(error) {}

  // Takes the lines in their fixed order and stops at the first that does not fit; the report is
  // then only partly filled. Matches point into the lines and are overwritten by the next one, so
  // each is used at once.
  bool read(FaultReport& report) {
    std::smatch m;
    // The milliseconds take three characters and may be padded with spaces: "  7" fits as well as
    // "007".
    if (!expect(R"(Systemtime: \d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.[ \d]{2}\d)", m)) return false;
    if (!expect(R"(EXCEPTION in function (\w+), code ([0-9a-f]{8}))", m)) return false;
    report.exportName = m[1];
    report.code = static_cast<uint32_t>(hex(m[2]));
    if (!expect(R"(Can continue: ([01]))", m)) return false;
    report.canContinue = std::stoi(m[1]);
    // The module line may be absent. accept() then leaves the position alone, and the same line is
    // tried as the address.
    if (accept(R"(Module: (.+) \(([0-9a-f]{8,})\))", m)) {
      report.module = m[1];
      report.moduleBase = hex(m[2]);
    }
    if (!expect(R"(Address: ([0-9a-f]{8,}))", m)) return false;
    report.address = hex(m[1]);
    while (accept(R"(Param\[(\d+)\]: ([0-9a-f]{8,}))", m)) {
      // Parameters must be numbered from 0 without gaps: after Param[0] the list holds one entry,
      // so the next has to be Param[1].
      if (std::stoul(m[1]) != report.parameters.size()) return fail("parameters out of order");
      report.parameters.push_back(hex(m[2]));
    }
    // An empty pattern matches an empty line and nothing else.
    if (!expect("", m)) return false;
    // Gives "{8}" or "{16}", so a register printed with too few or too many digits is refused.
    const std::string digits = "{" + std::to_string(registerDigits()) + "}";
    for (const std::string& name : registerNames()) {
      if (!expect(name + ": [0-9a-f]" + digits, m)) return false;
      report.registerNames.push_back(name);
    }
    return expect("", m) && expect("System info:", m) && expect(R"(Processor Architecture: -?\d+)", m) &&
           expect(R"(\t\t Type: -?\d+)", m) && expect(R"(\t\t Level: -?\d+)", m) &&
           expect(R"(\t\t Revision: -?\d+)", m) && expect(R"(OS: -?\d+\.-?\d+\.-?\d+ .*)", m);
  }

 private:
  // Patterns are compiled once: a test may read thousands of reports.
  static const std::regex& compiled(const std::string& pattern) {
    static std::map<std::string, std::regex> cache;
    auto found = cache.find(pattern);
    if (found == cache.end()) found = cache.emplace(pattern, std::regex(pattern)).first;
    // Entries of a std::map do not move when others are added, so the reference stays good.
    return found->second;
  }
  bool accept(const std::string& pattern, std::smatch& m) {
    // The whole line must match, not a part of it. The end of the lines counts as no match.
    if (next_ >= lines_.size() || !std::regex_match(lines_[next_], m, compiled(pattern))) return false;
    ++next_;
    return true;
  }
  bool expect(const std::string& pattern, std::smatch& m) {
    if (accept(pattern, m)) return true;
    return fail("expected /" + pattern + "/");
  }
  bool fail(const std::string& what) {
    // Line numbers count from 1, while the position counts from 0.
    error_ = "line " + std::to_string(next_ + 1) + ": " + what + ", found \"" +
             (next_ < lines_.size() ? lines_[next_] : std::string("<end>")) + "\"";
    return false;
  }

  const std::vector<std::string>& lines_;
  size_t& next_;
  std::string& error_;
};

}  // namespace

const char* textLineEnd() { return kLineEnd; }

const std::vector<std::string>& registerNames() {
#ifdef _WIN32
  static const std::vector<std::string> names = {"EAX", "ECX", "EDX", "EBX", "ESI", "EDI", "EBP", "ESP", "EIP"};
#else
  static const std::vector<std::string> names = {"RAX", "RCX", "RDX", "RBX", "RSI", "RDI", "RBP", "RSP", "RIP"};
#endif
  return names;
}

// Two hex digits for each byte of a pointer: 8 in a 32-bit build, 16 in a 64-bit one.
int registerDigits() { return sizeof(void*) == 4 ? 8 : 16; }

std::string faultLogFileName() {
#ifdef _WIN32
  return "zelvik.elog";
#else
  // The effective user id keeps the logs of different users apart: user 1000 gets
  // "zelvik.1000.elog".
  return "zelvik." + std::to_string(geteuid()) + ".elog";
#endif
}

FaultLog parseFaultLog(const std::string& contents) {
  FaultLog log;
  const std::vector<std::string> lines = splitLines(contents, log.error);
  size_t next = 0;
  // An error from splitting means no report is read at all. One found later keeps the reports
  // before it, so a caller should look at the error as well as the list.
  while (log.error.empty() && next < lines.size()) {
    FaultReport report;
    if (ReportReader(lines, next, log.error).read(report)) log.reports.push_back(report);
  }
  return log;
}

// Nothing is returned when the file cannot be opened, which differs from an empty file's empty
// string. Binary mode leaves line ends as they are for splitLines() to check.
std::optional<std::string> readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// A name that is free: a process whose id an earlier one had (Wine reuses
// them at once) may find that one's directory, if it crashed before removing
// it.
ScratchDirectory::ScratchDirectory() {
  std::filesystem::path dir;
  do {
    dir = std::filesystem::temp_directory_path() / uniqueName("zelvik-scratch");
  } while (!std::filesystem::create_directory(dir));
  path_ = dir.string();
  // The trailing separator lets a file name be appended directly.
  path_ += static_cast<char>(std::filesystem::path::preferred_separator);
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // With an error code the removal reports failure instead of throwing, which a destructor must
  // not do.
  std::filesystem::remove_all(path_, ignored);
}

namespace {

#ifdef _WIN32
// The Win32 environment block, which GetTempPathA reads and children
// inherit (the C runtime keeps a copy of its own).
const char* const kTemporaryVariables[] = {"TMP", "TEMP"};
std::optional<std::string> environmentVariable(const std::string& name) {
  // Windows limits a variable to 32767 characters, so the terminator fits as well.
  char value[32768];
  const DWORD length = GetEnvironmentVariableA(name.c_str(), value, sizeof value);
  if (length == 0 || length >= sizeof value) return std::nullopt;
  return std::string(value, length);
}
void setEnvironmentVariable(const std::string& name, const std::optional<std::string>& value) {
  // A null value deletes the variable, which restores one that was not set before.
  SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
}
#else
const char* const kTemporaryVariables[] = {"TMPDIR"};
std::optional<std::string> environmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}
void setEnvironmentVariable(const std::string& name, const std::optional<std::string>& value) {
  if (value) setenv(name.c_str(), value->c_str(), 1);
  else unsetenv(name.c_str());
}
#endif

}  // namespace

TemporaryDirectoryOverride::TemporaryDirectoryOverride(const std::string& directory) {
  for (const char* name : kTemporaryVariables) {
    // The old value is saved before it is replaced. The change holds for the whole process and for
    // children started meanwhile, so overrides that overlap must end in reverse order.
    saved_.emplace_back(name, environmentVariable(name));
    setEnvironmentVariable(name, directory);
  }
}

TemporaryDirectoryOverride::~TemporaryDirectoryOverride() {
  for (const auto& [name, value] : saved_) setEnvironmentVariable(name, value);
}

}  // namespace zelvik::test
