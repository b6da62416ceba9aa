/*
 * Builds the wording of the tool's failures and notes and prints it to standard error. Functions
 * such as openFailure and operationFailure only return text, choosing it by status code and
 * falling back on the library's own message; fail and note do the printing. Names pass through
 * inQuotes or escapeForTerminal before they enter a message, while fail and note print what they
 * are given unchanged.
 */
#include "output/messages.h"

#include <cstdio>

#include "channels/object_names.h"
#include "output/exit_status.h"
#include "output/text_escape.h"

namespace zelvik_tool {

using zelvik::Code;

// The longest channel name the registry holds, the slot keeping its NUL.
constexpr size_t kLongestChannelName = 63;

int fail(const std::string& message) {
  std::fprintf(stderr, "zelvik: %s\n", message.c_str());
  // Returning the exit status lets a caller report and leave in one statement.
  return kFailed;
}

int fail(const std::string& what, zelvik::Status status) {
  return fail(what + " (code " + std::to_string(status.raw()) + ")");
}

void note(const std::string& message) { std::fprintf(stderr, "zelvik: note: %s\n", message.c_str()); }

std::string inQuotes(std::string_view bytes) { return "\"" + escapeForTerminal(bytes) + "\""; }

std::string shellWord(std::string_view bytes) {
  // An empty word is not plain: it must become '' or the shell would drop the argument.
  const bool plain = !bytes.empty() && bytes.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                               "0123456789._-/:@") == std::string_view::npos;
  if (plain) return std::string(bytes);
  std::string word = "'";
  // Nothing can be escaped inside single quotes, so a quote closes them, adds \' and opens them
  // again: it's becomes 'it'\''s'.
  for (const char c : escapeForTerminal(bytes)) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

std::optional<std::string> nameProblem(std::string_view name) {
  if (name.empty()) return "channel name is empty";
  // The limit counts bytes, so a name in a non-Latin script reaches it with fewer characters.
  if (name.size() > kLongestChannelName)
    return "channel name too long: at most " + std::to_string(kLongestChannelName) + " bytes";
  return std::nullopt;
}

std::optional<std::string> nameCaveat(std::string_view name) {
  constexpr std::string_view kEnding = "_mutex";
  // The size test keeps the subtraction from wrapping, and it leaves out "_mutex" itself, whose
  // counterpart would be a channel with an empty name. For "a_mutex" the counterpart is "a".
  if (name.size() <= kEnding.size() || name.substr(name.size() - kEnding.size()) != kEnding) return std::nullopt;
  const std::string_view other = name.substr(0, name.size() - kEnding.size());
  return "on Windows the memory of channel " + inQuotes(name) + " has the name of the data lock of channel " +
         inQuotes(other) + " (" + escapeForTerminal(zelvik::mappingName(name).text) +
         "), so the two cannot be open at once there; a name that does not end in _mutex keeps clear of it";
}

std::string openFailure(std::string_view name, zelvik::Status status) {
  switch (status.code) {
    case Code::badArgument:
      // The status does not say what was wrong, so the name is checked again here; the general
      // wording remains for a refusal that neither check explains.
      return nameProblem(name).value_or("channel name " + inQuotes(name) + " refused");
    case Code::noFreeSlot:
      return "cannot open channel " + inQuotes(name) + ": all 256 channel slots are in use";
    case Code::systemError:
      return "cannot open channel " + inQuotes(name) + ": the system refused its shared memory or one of its locks";
    case Code::outOfMemory:
      return "cannot open channel " + inQuotes(name) + ": out of memory";
    default:
      return "cannot open channel " + inQuotes(name) + ": " + status.message();
  }
}

std::string channelDamaged() { return "channel damaged; run zelvik check"; }

std::string operationFailure(std::string_view channel, const std::string& what, zelvik::Status status) {
  switch (status.code) {
    case Code::enumFailed:
      return what + " of channel " + inQuotes(channel) + " failed: it changed while it was read; try again";
    case Code::channelFull:
      return what + " failed: channel " + inQuotes(channel) + " is full";
    case Code::outOfMemory:
      return what + " of channel " + inQuotes(channel) + " failed: out of memory";
    case Code::channelDamaged:
      return what + " of channel " + inQuotes(channel) + " failed: " + channelDamaged();
    default:
      return what + " of channel " + inQuotes(channel) + " failed: " + status.message();
  }
}

}  // namespace zelvik_tool
