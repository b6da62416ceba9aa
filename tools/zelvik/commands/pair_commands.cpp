// get, set, del, exists, count, wipe: one operation on one channel.
#include <cstdio>
#include <string>

#include "commands/command_list.h"
#include "commands/shared_options.h"
#include "commands/usage.h"
#include "inspect/open_channel.h"
#include "output/input_bytes.h"
#include "output/json_text.h"
#include "output/messages.h"
#include "output/standard_output.h"

namespace zelvik_tool {
namespace {

using zelvik::Code;

// The largest channel is 20 MiB, so no longer value can be stored.
constexpr size_t kLongestValue = 20u << 20;

// Adds the newline whatever the text ends with: a stored value that already ends in one is
// followed by an empty line.
void printLine(const std::string& text) { writeOut(text + "\n"); }

// Shared by get and del, so that both word a missing key alike. The result is the exit status that
// the caller returns.
int missingKey(const std::string& channel, const std::string& key, zelvik::Status status) {
  return fail("no key " + inQuotes(key) + " in channel " + inQuotes(channel), status);
}

// The common start of the JSON results of this file; each caller adds its own fields before
// printing the line.
Json channelObject(const std::string& channel) {
  Json object;
  putText(object, "channel", channel);
  return object;
}

// Puts the value that `set` stores into `value`: its argument, or the bytes
// of standard input (-) or of --file PATH. Returns kSucceeded, or the exit
// status of a command line or an input that will not do, the failure told.
int valueToStore(const Invocation& invocation, std::string& value) {
  const std::string* file = invocation.text("file");
  const bool given = invocation.arguments.size() == 3;
  // Equal means both sources or neither: VALUE together with --file, or no VALUE and no --file.
  // Just one of them has to be there, and given then tells which of the two messages fits.
  if (given == (file != nullptr)) {
    return wrongUsage(invocation.command, given ? "give either VALUE or --file PATH, not both"
                                                : "no value given: VALUE, - for standard input, or --file PATH");
  }
  // An argument is stored as it is, the empty text included. It needs no search for a zero byte,
  // since a command line argument ends at the first one. A value that is itself a single dash has
  // to come through standard input or a file, because here it names the input.
  if (given && invocation.arguments[2] != "-") {
    value = invocation.arguments[2];
    return kSucceeded;
  }
  // Only --file or a VALUE of - gets this far. Both end up as one path, so --file - reads the same
  // input as a VALUE of -.
  const std::string path = file ? *file : "-";
  std::string problem;
  std::optional<std::string> read = readWholeInput(path, kLongestValue, problem);
  if (!read) return fail(problem);
  // The offset counts from 0: for the bytes a, b, zero, c the message says 2. Looking here gives
  // the place of the byte before any channel is opened.
  if (const size_t zero = read->find('\0'); zero != std::string::npos) {
    return fail("the value from " + inputName(path) + " holds a zero byte (at offset " + std::to_string(zero) +
                "), which no channel can store");
  }
  // Moved rather than copied, as the value may be many megabytes long.
  value = std::move(*read);
  return kSucceeded;
}

// Both arguments are required by getCommand, so the indexes need no check. Contradictory options
// are turned down before the channel is opened, so that answer does not depend on whether the
// channel exists.
int runGet(const Invocation& invocation, const LoadedLibrary& library) {
  const std::string& name = invocation.arguments[0];
  const std::string& key = invocation.arguments[1];
  const bool json = invocation.hasFlag("json");
  if (json && invocation.hasFlag("raw")) return wrongUsage(invocation.command, "--raw and --json exclude each other");
  std::optional<zelvik::Channel> channel = openHeldChannel(name, library);
  if (!channel) return kFailed;
  const zelvik::Result<std::string> value = channel->get(key);
  // Sorted out before the general failure, so that a missing key is told as such and not as a
  // failed read.
  if (value.status == Code::notFound) return missingKey(name, key, value.status);
  if (!value) return fail(operationFailure(name, "reading " + inQuotes(key), value.status), value.status);
  if (json) {
    Json line = channelObject(name);
    putText(line, "key", key);
    putText(line, "value", *value);
    // Null when the pair went between the two reads.
    const zelvik::Result<uint32_t> age = channel->millisecondsSinceUpdate(key);
    line["age_ms"] = age ? Json(*age) : Json(nullptr);
    writeOut(jsonLine(line));
  } else if (invocation.hasFlag("raw")) {
    // No newline is added, so a redirected file holds just the bytes of the value.
    writeOut(*value);
  } else {
    printLine(*value);  // the bytes as stored, for scripts
  }
  return kSucceeded;
}

// What `set` is told to store over: any value (no condition), none
// (--if-absent), or the one of --if-equal.
struct StoreCondition {
  bool given = false;
  std::optional<std::string> expected;  // none: the key must be absent
};

// An empty --if-equal still fills expected, with the empty text, and so differs from --if-absent,
// which leaves it without a value. When both options are given the result looks like --if-equal
// alone; that is why runSet asks for the --if-absent flag again.
StoreCondition conditionOf(const Invocation& invocation) {
  StoreCondition condition;
  condition.given = invocation.hasFlag("if-absent") || invocation.text("if-equal") != nullptr;
  if (const std::string* expected = invocation.text("if-equal")) condition.expected = *expected;
  return condition;
}

// A conditional set answers whether it stored, as `exists` answers: 1 for
// no, and 2 when it could not tell.
int setFailureStatus(const Invocation& invocation) { return conditionOf(invocation).given ? kUnanswered : kFailed; }

// Checks the options, gets the value, and only then opens the channel: waiting for standard input
// happens before the opening, and an input that will not do ends the command without it.
int runSet(const Invocation& invocation, const LoadedLibrary& library) {
  const std::string& name = invocation.arguments[0];
  const std::string& key = invocation.arguments[1];
  const StoreCondition condition = conditionOf(invocation);
  if (invocation.hasFlag("if-absent") && condition.expected)
    return wrongUsage(invocation.command, "--if-absent and --if-equal exclude each other");
  // The status for a failure that leaves a conditional set unanswered. It has to differ from
  // kFailed there, which means that the condition did not hold; setFailureStatus makes that
  // choice.
  const int failed = invocation.failureStatus();
  std::string value;
  // Only kFailed is exchanged, and the status of wrong usage passes unchanged. With --if-absent
  // and an unreadable file, valueToStore returns kFailed, which would read as "the key is there
  // already"; the exchange makes it kUnanswered.
  if (const int status = valueToStore(invocation, value); status != kSucceeded)
    return status == kFailed ? failed : status;
  // Unlike the other commands here, set uses openChannel and not openHeldChannel, since it may
  // store into a channel that no other process holds. The result brings a note for that case,
  // which is told at the end.
  std::optional<OpenedChannel> opened = openChannel(name, library);
  if (!opened) return failed;
  // A reference into opened, which therefore has to live until the last use of the channel.
  zelvik::Channel& channel = opened->channel;
  // Without a condition the pair is simply set; with an expected value it is compared and set; a
  // condition without one means that the key must be absent. Each case is a single call, because a
  // get followed by a set would leave room for another process between them.
  const zelvik::Status stored = !condition.given     ? channel.set(key, value)
                                : condition.expected ? channel.compareAndSet(key, *condition.expected, value)
                                                     : channel.setIfAbsent(key, value);
  // A conflict is the answer "no" and not a failure, so it goes on to be reported below and ends
  // as kFailed. Other errors stop here with the status chosen above.
  if (!stored && stored != Code::conflict) {
    fail(operationFailure(name, "storing " + inQuotes(key), stored), stored);
    return failed;
  }
  if (invocation.hasFlag("json")) {
    Json line = channelObject(name);
    putText(line, "key", key);
    // With --json a refused store is told by false here and by the exit status, without the
    // message of the next branch.
    line["stored"] = stored.ok();
    writeOut(jsonLine(line));
  } else if (!stored) {
    // What fail returns is not used: the last line of the function decides the status for this
    // branch and for --json alike.
    fail("not stored: " + std::string(condition.expected ? "the value of " + inQuotes(key) + " is not the one given"
                                                         : inQuotes(key) + " is there already"));
  }
  if (!opened->unheldNote.empty()) note(opened->unheldNote);
  return stored ? kSucceeded : kFailed;
}

// Prints nothing on success. A key that is not there counts as a failure with its own message, so
// deleting the same key twice in a row fails the second time unless it was stored again in
// between.
int runDelete(const Invocation& invocation, const LoadedLibrary& library) {
  const std::string& name = invocation.arguments[0];
  const std::string& key = invocation.arguments[1];
  std::optional<zelvik::Channel> channel = openHeldChannel(name, library);
  if (!channel) return kFailed;
  const zelvik::Status status = channel->erase(key);
  if (status == Code::notFound) return missingKey(name, key, status);
  if (!status) return fail(operationFailure(name, "deleting " + inQuotes(key), status), status);
  return kSucceeded;
}

// Here kFailed means "no", so whatever prevents an answer has to return kUnanswered, and the
// result of fail is left unused for that reason.
int runExists(const Invocation& invocation, const LoadedLibrary& library) {
  const std::string& name = invocation.arguments[0];
  const std::string& key = invocation.arguments[1];
  std::optional<zelvik::Channel> channel = openHeldChannel(name, library);
  if (!channel) return kUnanswered;
  const zelvik::Result<bool> found = channel->contains(key);
  // This tests whether the lookup worked, while *found further down is its answer. Mixing them up
  // would turn an absent key into an error.
  if (!found) {
    fail(operationFailure(name, "looking up " + inQuotes(key), found.status), found.status);
    return kUnanswered;
  }
  if (invocation.hasFlag("json")) {
    Json line = channelObject(name);
    putText(line, "key", key);
    line["exists"] = *found;
    writeOut(jsonLine(line));
  } else {
    printLine(*found ? "yes" : "no");
  }
  return *found ? kSucceeded : kFailed;
}

// The count is that of the moment of the call; other holders may change the channel before the
// number is printed.
int runCount(const Invocation& invocation, const LoadedLibrary& library) {
  const std::string& name = invocation.arguments[0];
  std::optional<zelvik::Channel> channel = openHeldChannel(name, library);
  if (!channel) return kFailed;
  const zelvik::Result<int32_t> count = channel->size();
  if (!count) return fail(operationFailure(name, "counting the pairs", count.status), count.status);
  if (invocation.hasFlag("json")) {
    Json line = channelObject(name);
    line["pairs"] = *count;
    writeOut(jsonLine(line));
  } else {
    printLine(std::to_string(*count));
  }
  return kSucceeded;
}

// The prefix is handed on as typed, without a question asked first, and the empty one takes every
// pair. A result of 0 is printed and counts as success, unlike in del, where a missing key fails.
int runWipe(const Invocation& invocation, const LoadedLibrary& library) {
  const std::string& name = invocation.arguments[0];
  std::optional<zelvik::Channel> channel = openHeldChannel(name, library);
  if (!channel) return kFailed;
  const zelvik::Result<int32_t> removed = channel->wipe(invocation.arguments[1]);
  if (!removed) return fail(operationFailure(name, "wiping", removed.status), removed.status);
  printLine(std::to_string(*removed));
  return kSucceeded;
}

}  // namespace

// The names raw and json must match what runGet asks for. That the two exclude each other is not
// expressed here but checked in runGet.
const Command& getCommand() {
  static const Command command{
      .name = "get",
      .arguments = "CHANNEL KEY",
      .fewestArguments = 2,
      .mostArguments = 2,
      .options = {jsonOption(), flagOption("raw", "the value's bytes alone, without the newline after them")},
      .summary = "the value of a key",
      .details =
          "Prints the value of KEY in CHANNEL, its bytes as they are, and a newline;\n"
          "with --raw only the bytes, so that `zelvik get --raw C K > FILE` and\n"
          "`zelvik set C K --file FILE` carry a value through a file unchanged. Fails\n"
          "when there is no such key.",
      .run = runGet,
  };
  return command;
}

// The third argument is optional because the value can also come from --file; valueToStore decides
// whether the combination will do. The failure status comes from a function, since it depends on
// the options of the call: a plain set has no answer to tell apart from a failure.
const Command& setCommand() {
  static const Command command{
      .name = "set",
      .arguments = "CHANNEL KEY [VALUE]",
      .fewestArguments = 2,
      .mostArguments = 3,
      .options = {textOption("file", "PATH", "store the bytes of the file at PATH as the value"),
                  flagOption("if-absent", "store only when KEY is not there"),
                  textOption("if-equal", "OLD", "store only when the value of KEY is OLD"), jsonOption()},
      .summary = "stores a pair",
      .details =
          "Stores VALUE under KEY in CHANNEL, replacing the value that is there. A\n"
          "VALUE of - stores the bytes of standard input, and --file PATH those of a\n"
          "file, exactly as they are (a newline at the end included), for values too\n"
          "long or too odd for a command line; a channel holds no zero byte. A channel\n"
          "lives only while some process holds it open: when no other process holds\n"
          "CHANNEL, the pair vanishes as soon as this command exits (keep the channel\n"
          "open with `zelvik hold CHANNEL`). Put -- before a KEY or VALUE that starts\n"
          "with -- or is -h.\n"
          "\n"
          "With --if-absent it stores only when KEY is not there, and with --if-equal\n"
          "OLD only when the value of KEY is OLD byte for byte: the look and the store\n"
          "are one step, which no other process's change comes between. Then, as for\n"
          "`exists`, the exit status is 0 when it stored, 1 when it did not, and 2 when\n"
          "it could not tell. With --json it prints {\"channel\",\"key\",\"stored\"}.",
      .run = runSet,
      .failureStatusWith = setFailureStatus,
  };
  return command;
}

// No --json is offered, and runDelete accordingly never asks for it. The failure status is left at
// its default, as there is no yes or no to keep apart.
const Command& delCommand() {
  static const Command command{
      .name = "del",
      .arguments = "CHANNEL KEY",
      .fewestArguments = 2,
      .mostArguments = 2,
      .options = {},
      .summary = "deletes a pair",
      .details = "Deletes the pair of KEY from CHANNEL. Fails when there is no such key.",
      .run = runDelete,
  };
  return command;
}

// The failure status is a fixed value here, not a function as for set, because every run of exists
// asks a question.
const Command& existsCommand() {
  static const Command command{
      .name = "exists",
      .arguments = "CHANNEL KEY",
      .fewestArguments = 2,
      .mostArguments = 2,
      .options = {jsonOption()},
      .summary = "whether a key is stored",
      .details =
          "Prints yes or no. As for grep, the exit status is 0 for yes, 1 for no and 2\n"
          "when the question could not be answered (no process holds CHANNEL, a bad\n"
          "name, wrong usage).",
      .run = runExists,
      .failureStatus = kUnanswered,
  };
  return command;
}

const Command& countCommand() {
  static const Command command{
      .name = "count",
      .arguments = "CHANNEL",
      .fewestArguments = 1,
      .mostArguments = 1,
      .options = {jsonOption()},
      .summary = "the number of pairs",
      .details = "Prints the number of pairs in CHANNEL.",
      .run = runCount,
  };
  return command;
}

// PREFIX is required although it may be empty: leaving it out is then wrong usage and cannot be
// taken for the empty prefix, which would delete everything.
const Command& wipeCommand() {
  static const Command command{
      .name = "wipe",
      .arguments = "CHANNEL PREFIX",
      .fewestArguments = 2,
      .mostArguments = 2,
      .options = {},
      .summary = "deletes every pair whose key starts with PREFIX",
      .details =
          "Deletes every pair of CHANNEL whose key starts with PREFIX, and prints how\n"
          "many went. The empty PREFIX (\"\") deletes every pair.",
      .run = runWipe,
  };
  return command;
}

}  // namespace zelvik_tool
