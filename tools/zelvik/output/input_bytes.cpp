/*
 * Reads a file or standard input to its end into one string, refusing anything over the caller's
 * limit. Both sources go through readAll, and each failure leaves its reason in `problem` and
 * returns nothing.
 */
#include "output/input_bytes.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "output/messages.h"

namespace zelvik_tool {
namespace {

// The C library's words for errno, shaped to follow a colon.
std::string errnoWords(int error) {
  std::string words = std::generic_category().message(error);
  if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z') words[0] = static_cast<char>(words[0] - 'A' + 'a');
  return words;
}

std::optional<std::string> readAll(std::FILE* file, size_t limit, const std::string& name, std::string& problem) {
  std::string bytes;
  char chunk[65536];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    // The string never outgrows `limit`, so the subtraction cannot wrap; exactly `limit` bytes
    // pass, one more fails.
    if (got > limit - bytes.size()) {
      problem = name + " holds more than " + std::to_string(limit) + " bytes";
      return std::nullopt;
    }
    bytes.append(chunk, got);
  }
  // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart.
  if (std::ferror(file)) {
    problem = "cannot read " + name + ": " + errnoWords(errno);
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

std::string inputName(const std::string& path) { return path == "-" ? "standard input" : inQuotes(path); }

std::optional<std::string> readWholeInput(const std::string& path, size_t limit, std::string& problem) {
  if (path == "-") return readAll(stdin, limit, inputName(path), problem);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    problem = "cannot open " + inputName(path) + ": " + errnoWords(errno);
    return std::nullopt;
  }
  std::optional<std::string> bytes = readAll(file, limit, inputName(path), problem);
  // Standard input returned earlier, so only a file opened here is closed.
  std::fclose(file);
  return bytes;
}

}  // namespace zelvik_tool
