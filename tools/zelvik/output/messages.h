// What the tool tells a person when something fails: the reason in words,
// then the library's code ("channel name too long: at most 63 bytes (code
// -6)"), on standard error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zelvik.hpp"

namespace zelvik_tool {

// Prints "zelvik: MESSAGE" and returns kFailed.
int fail(const std::string& message);

// Prints "zelvik: WHAT (code N)" and returns kFailed.
int fail(const std::string& what, zelvik::Status status);

// Prints "zelvik: note: MESSAGE", for what a command did that the person
// may not expect.
void note(const std::string& message);

// Bytes in double quotes, escaped for the terminal.
std::string inQuotes(std::string_view bytes);

// A word to paste into a shell command: as it is when plain, else in single
// quotes, with every byte escaped for the terminal.
std::string shellWord(std::string_view bytes);

// Why `name` cannot name a channel (empty, longer than 63 bytes), in the
// words of openFailure; nothing for a name the library takes.
std::optional<std::string> nameProblem(std::string_view name);

// What to know about a name the library takes: on Windows the memory of
// channel "X_mutex" has the name of channel "X"'s data lock, and Windows
// keeps one namespace for both kinds of object. Nothing for other names.
std::optional<std::string> nameCaveat(std::string_view name);

// Why the channel `name` could not be opened.
std::string openFailure(std::string_view name, zelvik::Status status);

// What a channel whose records are damaged makes every read and change say:
// "channel damaged; run zelvik check", which tells what and how much.
std::string channelDamaged();

// Why an operation on the channel `channel` failed, `what` naming it
// ("reading the pairs"); for the failures that have no message of their own.
std::string operationFailure(std::string_view channel, const std::string& what, zelvik::Status status);

}  // namespace zelvik_tool
