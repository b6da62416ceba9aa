// get, set, del, exists, count, wipe: one operation on one channel.
#include <cstdio>
#include <string>

#include "commands.h"
#include "help.h"
#include "input_bytes.h"
#include "json_text.h"
#include "messages.h"
#include "open_channel.h"

namespace zelvik_tool {
namespace {

using zelvik::Code;

// The largest channel is 20 MiB, so no longer value can be stored.
constexpr size_t kLongestValue = 20u << 20;

// Writes by length and adds nothing, so `get --raw` can hand a value on byte for byte; a caller
// that wants a line end goes through printLine().
void print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void printLine(const std::string& text) { print(text + "\n"); }

// Shared by get and del. The status goes on to fail(), whose result becomes the exit status of the
// command.
int missingKey(const std::string& channel, const std::string& key, zelvik::Status status) {
  return fail("no key " + inQuotes(key) + " in channel " + inQuotes(channel), status);
}

// The start of the JSON line of get, exists and count; each of them adds its own fields to it
// before printing.
Json channelObject(const std::string& channel) {
  Json object;
  putText(object, "channel", channel);
  return object;
}

// Puts the value that `set` stores into `value`: its argument, or the bytes
// of standard input (-) or of --file PATH. Returns kSucceeded, or the exit
// status of a command line or an input that will not do, the failure told.
int valueToStore(const Invocation& invocation, std::string& value) {
  // Null when --file was not given; the tests below tell the two sources apart by this pointer.
  const std::string* file = invocation.text("file");
  const bool given = invocation.arguments.size() == 3;
  // Equal means that both sources were given or neither was. With three arguments and --file, true
  // == true ends here, as does false == false with two arguments and no --file.
  if (given == (file != nullptr)) {
    return wrongUsage(invocation.command, given ? "give either VALUE or --file PATH, not both"
                                                : "no value given: VALUE, - for standard input, or --file PATH");
  }
  if (given && invocation.arguments[2] != "-") {
    value = invocation.arguments[2];
    return kSucceeded;
  }
  // Without --file the third argument can only be "-" here, so one reading path serves both
  // sources.
  const std::string path = file ? *file : "-";
  std::string problem;
  std::optional<std::string> read = readWholeInput(path, kLongestValue, problem);
  if (!read) return fail(problem);
  // Looked for before any channel is opened, so such input changes nothing. The offset counts from
  // 0: for the bytes 'a', 'b', 0, 'c' the message says 2.
  if (const size_t zero = read->find('\0'); zero != std::string::npos) {
    return fail("the value from " + inputName(path) + " holds a zero byte (at offset " + std::to_string(zero) +
                "), which no channel can store");
  }
  // `value` is assigned on the successful paths alone; after a failure it is as the caller left
  // it.
  value = std::move(*read);
  return kSucceeded;
}

}  // namespace

// The arguments are indexed without a look at their count, here and in the other commands, so the
// command line must have been checked for them before.
int runGet(const Invocation& invocation, const LoadedLibrary& library) {
  const std::string& name = invocation.arguments[0];
  const std::string& key = invocation.arguments[1];
  const bool json = invocation.hasFlag("json");
  // Settled before the channel is opened, so a contradictory command line fails the same way
  // whether or not the channel exists.
  if (json && invocation.hasFlag("raw")) return wrongUsage(invocation.command, "--raw and --json exclude each other");
  std::optional<zelvik::Channel> channel = openHeldChannel(name, library);
  if (!channel) return kFailed;
  const zelvik::Result<std::string> value = channel->get(key);
  // Has to come before the general test, which would take an absent key for a failed read and word
  // the message accordingly.
  if (value.status == Code::notFound) return missingKey(name, key, value.status);
  if (!value) return fail(operationFailure(name, "reading " + inQuotes(key), value.status), value.status);
  if (json) {
    Json line = channelObject(name);
    putText(line, "key", key);
    putText(line, "value", *value);
    // Null when the pair went between the two reads.
    const zelvik::Result<uint32_t> age = channel->millisecondsSinceUpdate(key);
    // The age is a second read: if another process stored the key again after get(), it belongs to
    // the newer value while the line shows the older one.
    line["age_ms"] = age ? Json(*age) : Json(nullptr);
    print(jsonLine(line));
  } else if (invocation.hasFlag("raw")) {
    // No newline is added, so the output has exactly the length of the value; an empty value
    // prints nothing.
    print(*value);
  } else {
    printLine(*value);  // the bytes as stored, for scripts
  }
  return kSucceeded;
}

int runSet(const Invocation& invocation, const LoadedLibrary& library) {
  const std::string& name = invocation.arguments[0];
  const std::string& key = invocation.arguments[1];
  std::string value;
  // The value is complete before the channel is opened, so slow standard input does not keep the
  // channel open, and unusable input never gets as far as it.
  if (const int status = valueToStore(invocation, value); status != kSucceeded) return status;
  std::optional<OpenedChannel> opened = openChannel(name, library);
  if (!opened) return kFailed;
  const zelvik::Status stored = opened->channel.set(key, value);
  if (!stored) return fail(operationFailure(name, "storing " + inQuotes(key), stored), stored);
  // Told after the value is stored, so a failed set reports its failure alone. The note leaves the
  // exit status at success.
  if (!opened->unheldNote.empty()) note(opened->unheldNote);
  return kSucceeded;
}

int runDelete(const Invocation& invocation, const LoadedLibrary& library) {
  const std::string& name = invocation.arguments[0];
  const std::string& key = invocation.arguments[1];
  std::optional<zelvik::Channel> channel = openHeldChannel(name, library);
  if (!channel) return kFailed;
  const zelvik::Status status = channel->erase(key);
  // Deleting an absent key is a failure, not a silent success, so a script can tell from the exit
  // status whether a pair went.
  if (status == Code::notFound) return missingKey(name, key, status);
  if (!status) return fail(operationFailure(name, "deleting " + inQuotes(key), status), status);
  return kSucceeded;
}

// The exit status is the answer: kSucceeded for a key that is there, kFailed for one that is not,
// kUnanswered when it could not be found out.
int runExists(const Invocation& invocation, const LoadedLibrary& library) {
  const std::string& name = invocation.arguments[0];
  const std::string& key = invocation.arguments[1];
  std::optional<zelvik::Channel> channel = openHeldChannel(name, library);
  if (!channel) return kUnanswered;
  const zelvik::Result<bool> found = channel->contains(key);
  // This tests whether the lookup worked, not what it found; a lookup that found no key passes
  // here and holds false.
  if (!found) {
    // The result of fail() is dropped on purpose: its exit status could be mistaken for the answer
    // "no".
    fail(operationFailure(name, "looking up " + inQuotes(key), found.status), found.status);
    return kUnanswered;
  }
  if (invocation.hasFlag("json")) {
    Json line = channelObject(name);
    putText(line, "key", key);
    line["exists"] = *found;
    print(jsonLine(line));
  } else {
    printLine(*found ? "yes" : "no");
  }
  return *found ? kSucceeded : kFailed;
}

int runCount(const Invocation& invocation, const LoadedLibrary& library) {
  const std::string& name = invocation.arguments[0];
  std::optional<zelvik::Channel> channel = openHeldChannel(name, library);
  if (!channel) return kFailed;
  const zelvik::Result<int32_t> count = channel->size();
  if (!count) return fail(operationFailure(name, "counting the pairs", count.status), count.status);
  if (invocation.hasFlag("json")) {
    Json line = channelObject(name);
    line["pairs"] = *count;
    print(jsonLine(line));
  } else {
    printLine(std::to_string(*count));
  }
  return kSucceeded;
}

int runWipe(const Invocation& invocation, const LoadedLibrary& library) {
  const std::string& name = invocation.arguments[0];
  std::optional<zelvik::Channel> channel = openHeldChannel(name, library);
  if (!channel) return kFailed;
  const zelvik::Result<int32_t> removed = channel->wipe(invocation.arguments[1]);
  if (!removed) return fail(operationFailure(name, "wiping", removed.status), removed.status);
  // Prints how many pairs went, as a bare number for scripts; a wipe that worked but removed
  // nothing prints 0 and still succeeds.
  printLine(std::to_string(*removed));
  return kSucceeded;
}

}  // namespace zelvik_tool
