/*
 * Turns the words of a command line into an Invocation, or into the text of the first usage error.
 * A Parser goes over the words once from left to right: the first plain word picks the command,
 * later ones become its arguments, and options are checked against the description of the command
 * already picked. An option may use up the word after it, so the loop and the option code share
 * one read position. The number of arguments is checked last, and not at all when help or the
 * version was asked for.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace zelvik_tool {
namespace {

// The result points into the command's own option list and is valid as long as that list is. Names
// are compared whole, so a shortened option name is not found.
const Option* findOption(const Command& command, const std::string& name) {
  for (const Option& option : command.options)
    if (name == option.name) return &option;
  return nullptr;
}

// Accepts a text only when all of it is a decimal int32_t: "12" gives 12 and "-3" gives -3, while
// "12x", "+5", " 5", the empty text and a number too large for the type give nothing.
std::optional<int32_t> parseInteger(const std::string& text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars stops quietly at the first character it cannot use, so "12x" is no error to it;
  // comparing `stop` with `end` is what refuses the rest.
  if (error != std::errc() || stop != end || text.empty()) return std::nullopt;
  return value;
}

// For error messages: the tool and its command, or the tool alone while no command has been
// picked.
std::string commandName(const Invocation& invocation) {
  return invocation.command ? std::string("zelvik ") + invocation.command->name : std::string("zelvik");
}

// Good for one run, since run() moves the results out. It keeps references to the words and the
// commands, so both must outlive it.
class Parser {
 public:
  Parser(const std::vector<std::string>& words, const std::vector<const Command*>& commands)
      : words_(words), commands_(commands) {}

  ParsedCommandLine run() {
    bool optionsEnded = false;
    // The loop ends at the first error, so a later word cannot replace its message. There is no
    // step in the header because valueOf() also moves next_: in `set --timeout 3 C` the option
    // takes the 3 and the loop goes on at C.
    for (next_ = 0; next_ < words_.size() && error_.empty();) {
      const std::string& word = words_[next_++];
      // Only the first "--" is a separator. A second one fails this test and is taken as a plain
      // word, so "--" itself can be a value.
      if (!optionsEnded && word == "--") {
        optionsEnded = true;
      } else if (!optionsEnded && word == "-h") {
        invocation_.help = true;
      } else if (!optionsEnded && word.rfind("--", 0) == 0) {
        option(word.substr(2));
      } else if (invocation_.command == nullptr && !helpAsked_ && word == "help") {
        // `zelvik help [COMMAND]` is `zelvik [COMMAND] --help`.
        helpAsked_ = invocation_.help = true;
      } else if (invocation_.command == nullptr) {
        // After the word "help" this still runs, and then names the command to explain. Further
        // plain words after that are dropped.
        command(word);
      } else if (!helpAsked_) {
        invocation_.arguments.push_back(word);
      }
    }
    // With help or version asked for, a missing command or argument is no error, so `zelvik set
    // --help` works without a channel.
    if (error_.empty() && !invocation_.help && !invocation_.version) checkArguments();
    return {std::move(invocation_), std::move(error_)};
  }

 private:
  void command(const std::string& name) {
    const auto found = std::find_if(commands_.begin(), commands_.end(),
                                    [&](const Command* candidate) { return name == candidate->name; });
    if (found == commands_.end()) {
      error_ = "unknown command '" + name + "'";
      return;
    }
    invocation_.command = *found;
  }

  // Takes the name by copy because an attached "=VALUE" is cut off it below.
  void option(std::string name) {
    std::optional<std::string> attached;
    // Splits at the first '=' only: "file=a=b" is the option "file" with the value "a=b". "file="
    // has an attached empty value, which is not the same as having none.
    if (const size_t equals = name.find('='); equals != std::string::npos) {
      attached = name.substr(equals + 1);
      name.resize(equals);
    }
    if (name == "help" || name == "version") {
      (name == "help" ? invocation_.help : invocation_.version) = true;
      if (attached) error_ = "--" + name + " takes no value";
      return;
    }
    if (name == "dll") {
      if (const auto path = valueOf("dll", attached)) invocation_.dllPath = *path;
      return;
    }
    // Apart from the options handled above, --timeout is the only one known before a command is
    // picked. Any other option placed before the command is reported as unknown.
    const Option* known = name == timeoutOption().name ? &timeoutOption()
                          : invocation_.command        ? findOption(*invocation_.command, name)
                                                       : nullptr;
    // Must come before the error below. A command with missingBecause set accepts unknown options
    // silently; a value left behind becomes an argument, which does no harm because
    // checkArguments() does not count them for such a command.
    if (known == nullptr && invocation_.command && invocation_.command->missingBecause) return;
    if (known == nullptr) {
      error_ = "unknown option --" + name + " for " + commandName(invocation_);
      return;
    }
    if (known->takes == Option::Takes::nothing) {
      if (attached) error_ = "--" + name + " takes no value";
      invocation_.flags.push_back(name);
      return;
    }
    const auto text = valueOf(name, attached);
    if (!text) return;
    if (known->takes == Option::Takes::text) {
      // A repeated option overwrites the earlier value, so the last one counts, for numbers below
      // as well.
      invocation_.texts[name] = *text;
      return;
    }
    const std::optional<int32_t> number = parseInteger(*text);
    // Both ends belong to the range: --timeout takes 0 and 86400 but not 86401. The test for no
    // number comes first because the other two read it.
    if (!number || *number < known->smallest || *number > known->largest) {
      error_ = "--" + name + " takes a whole number from " + std::to_string(known->smallest) + " to " +
               std::to_string(known->largest) + ", not '" + *text + "'";
      return;
    }
    invocation_.numbers[name] = *number;
  }

  // The value of an option: after '=' or the next word.
  std::optional<std::string> valueOf(const std::string& name, const std::optional<std::string>& attached) {
    if (attached) return attached;
    // The next word is taken whatever it looks like, so in `--file --json` the value is "--json"
    // and no flag is set.
    if (next_ < words_.size()) return words_[next_++];
    error_ = "--" + name + " needs a value";
    return std::nullopt;
  }

  // Both bounds are inclusive: with 2 and 3, one argument is too few and four are too many.
  void checkArguments() {
    const Command* command = invocation_.command;
    if (command == nullptr) {
      error_ = "no command given";
      return;
    }
    if (command->missingBecause) return;  // whatever it is given, it says why it is missing
    const int given = static_cast<int>(invocation_.arguments.size());
    if (given < command->fewestArguments) {
      error_ = "too few arguments for " + commandName(invocation_);
    } else if (given > command->mostArguments) {
      error_ = "too many arguments for " + commandName(invocation_);
    }
  }

  const std::vector<std::string>& words_;
  const std::vector<const Command*>& commands_;
  // Index of the first word not yet read, moved on by run() and valueOf().
  size_t next_ = 0;
  bool helpAsked_ = false;  // by the word "help"
  Invocation invocation_;
  // Empty while all is well; it is also what stops the loop in run().
  std::string error_;
};

}  // namespace

// Built at the first call and kept until the program ends, so callers may hold on to its address,
// as Parser::option() does for a moment.
const Option& timeoutOption() {
  static const Option timeout = numberOption(
      "timeout", "SECONDS", "the longest wait for a lock that another process holds", 0, kLongestTimeoutSeconds);
  return timeout;
}

ParsedCommandLine parseCommandLine(const std::vector<std::string>& words, const std::vector<const Command*>& commands) {
  return Parser(words, commands).run();
}

}  // namespace zelvik_tool
