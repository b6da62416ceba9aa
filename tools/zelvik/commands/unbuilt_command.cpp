#include "commands/unbuilt_command.h"

#include <deque>
#include <sstream>
#include <string>

#include "output/messages.h"

namespace zelvik_tool {
namespace {

int sayWhyMissing(const Invocation& invocation, const LoadedLibrary&) {
  return fail("`zelvik " + std::string(invocation.command->name) +
              "` is not built into this tool: " + invocation.command->missingBecause);
}

// `text` in lines of at most 78 columns, broken between words, as the
// other commands' help is.
std::string wrapped(const std::string& text) {
  std::istringstream words(text);
  std::string lines;
  size_t length = 0;  // of the last line
  std::string word;
  while (words >> word) {
    if (length > 0 && length + 1 + word.size() > 78) {
      lines += '\n';
      length = 0;
    } else if (length > 0) {
      lines += ' ';
      ++length;
    }
    lines += word;
    length += word.size();
  }
  return lines;
}

// A description holds its texts by address: these live as long as the tool.
const char* kept(std::string text) {
  static std::deque<std::string> texts;
  return texts.emplace_back(std::move(text)).c_str();
}

}  // namespace

Command unbuiltCommand(const char* name, const char* why) {
  const std::string command = "`zelvik " + std::string(name) + "`";
  return {
      .name = name,
      .arguments = "...",
      .fewestArguments = 0,
      .mostArguments = 0,
      .options = {},
      .summary = kept("not built into this tool (see `zelvik help " + std::string(name) + "`)"),
      .details = kept(wrapped("This tool is built without " + command + ": " + why + ".")),
      .run = sayWhyMissing,
      .missingBecause = why,
  };
}

}  // namespace zelvik_tool
