// incr: adds to a counter, as one step that no other process's change comes
// between.
#include <optional>
#include <string>

#include "commands/command_list.h"
#include "commands/shared_options.h"
#include "commands/usage.h"
#include "inspect/open_channel.h"
#include "output/json_text.h"
#include "output/messages.h"
#include "output/standard_output.h"
#include "text/number_text.h"

namespace zelvik_tool {
namespace {

using zelvik::Code;

// Only the two refusals that depend on the stored value or the sum get their own wording; other
// codes fall through to the general message for a failed operation.
std::string whyNotIncremented(const std::string& channel, const std::string& key, zelvik::Status status) {
  switch (status.code) {
    case Code::notANumber:
      return "the value of " + inQuotes(key) + " is not a whole number (an optional sign and digits, within 64 bits)";
    case Code::outOfRange:
      return "the sum lies outside the 64-bit range; " + inQuotes(key) + " keeps its value";
    default:
      return operationFailure(channel, "adding to " + inQuotes(key), status);
  }
}

// DELTA is parsed before the channel is opened, so a mistyped number ends as a usage error without
// touching any channel.
int runIncrement(const Invocation& invocation, const LoadedLibrary& library) {
  const std::string& name = invocation.arguments[0];
  const std::string& key = invocation.arguments[1];
  // Starts at 1 and can become empty only through the parse of a third argument. That is why the
  // error message below may read arguments[2] without testing the size again.
  std::optional<int64_t> delta = 1;
  // DELTA is read as the library reads a counter.
  if (invocation.arguments.size() == 3) delta = zelvik::parseExactInteger(invocation.arguments[2]);
  if (!delta) {
    return wrongUsage(invocation.command,
                      "DELTA takes a whole number within 64 bits, not " + inQuotes(invocation.arguments[2]));
  }
  std::optional<OpenedChannel> opened = openChannel(name, library);
  if (!opened) return kFailed;
  // One library call does the reading, adding and storing. A separate get and set here would let
  // another process's change slip between them and be lost. A counter at 5 with DELTA -2 becomes
  // 3, and a missing one with no DELTA becomes 1.
  const zelvik::Result<int64_t> sum = opened->channel.increment(key, *delta);
  if (!sum) return fail(whyNotIncremented(name, key, sum.status), sum.status);
  if (invocation.hasFlag("json")) {
    Json line;
    putText(line, "channel", name);
    putText(line, "key", key);
    // The sum goes out as a JSON number, not as a string, so a reader needs full 64-bit integers
    // to take large counters exactly.
    line["value"] = *sum;
    writeOut(jsonLine(line));
  } else {
    writeOut(std::to_string(*sum) + "\n");
  }
  if (!opened->unheldNote.empty()) note(opened->unheldNote);
  return kSucceeded;
}

}  // namespace

// At most 3 arguments are allowed, which lets runIncrement treat a size of exactly 3 as "DELTA was
// given".
const Command& incrCommand() {
  static const Command command{
      .name = "incr",
      .arguments = "CHANNEL KEY [DELTA]",
      .fewestArguments = 2,
      .mostArguments = 3,
      .options = {jsonOption()},
      .summary = "adds to a counter and prints its new value",
      .details =
          "Adds DELTA (1 unless given; a whole number, negative too) to the value of\n"
          "KEY in CHANNEL, read as a whole number of 64 bits, stores the sum and prints\n"
          "it. A missing KEY counts as 0. The reading and the store are one step, which\n"
          "no other process's change comes between, so that processes counting\n"
          "together lose no step. A value that is no whole number (an optional sign\n"
          "and digits, nothing else) and a sum past 64 bits are refused, the value\n"
          "left as it was. With --json it prints {\"channel\",\"key\",\"value\"}.",
      .run = runIncrement,
  };
  return command;
}

}  // namespace zelvik_tool
