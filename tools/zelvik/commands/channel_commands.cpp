// dump and load: a whole channel out and in.
#include <cstdio>
#include <string>

#include "commands/command_list.h"
#include "commands/shared_options.h"
#include "host/host.h"
#include "inspect/open_channel.h"
#include "output/input_bytes.h"
#include "output/messages.h"
#include "output/pair_lines.h"
#include "output/pair_output.h"
#include "output/snapshot.h"
#include "output/standard_output.h"
#include "util/counted.h"

namespace zelvik_tool {
namespace {

// Input larger than this is no channel's: the largest is 20 MiB, and the
// JSON of a value that is not UTF-8 takes a few bytes for each of its bytes.
constexpr size_t kLargestInput = 256u << 20;

// Works in two steps after the channel is open: readPairs gathers every row first, and only a
// complete result is formatted. A failed read therefore prints no partial table, and its status
// goes to fail along with the message.
int runDump(const Invocation& invocation, const LoadedLibrary& library) {
  const std::string& name = invocation.arguments[0];
  std::optional<zelvik::Channel> channel = openHeldChannel(name, library);
  if (!channel) return kFailed;
  const zelvik::Result<std::vector<PairRow>> rows = readPairs(*channel);
  if (!rows) return fail(operationFailure(name, "reading the pairs", rows.status), rows.status);
  // The terminal width matters to the table alone; JSON lines are made without it, so a script
  // gets the same text whatever the window size.
  writeOut(invocation.hasFlag("json") ? pairJsonLines(*rows) : pairTable(*rows, host::terminalColumns()));
  return kSucceeded;
}

// Runs in three stages whose order matters: read the whole input, parse all of it, and only then
// open the channel and store. A bad line thus ends the command before openChannel is called, which
// is what makes "nothing was stored" true.
int runLoad(const Invocation& invocation, const LoadedLibrary& library) {
  const std::string& name = invocation.arguments[0];
  // A missing FILE becomes "-", the same value a user can type for standard input, so the reading
  // and the error messages below need no separate case for it.
  const std::string path = invocation.arguments.size() > 1 ? invocation.arguments[1] : "-";
  std::string problem;
  const std::optional<std::string> input = readWholeInput(path, kLargestInput, problem);
  if (!input) return fail(problem);
  const std::optional<std::vector<Pair>> pairs = parsePairLines(*input, invocation.hasFlag("plain"), problem);
  if (!pairs) return fail(inputName(path) + ", " + problem + "; nothing was stored");

  // The opened channel stays in scope until the function returns, so this process holds it during
  // the whole loop and while the result is printed.
  std::optional<OpenedChannel> opened = openChannel(name, library);
  if (!opened) return kFailed;
  // The index doubles as the count of pairs already stored. If the set at index 2 fails, pairs 0
  // and 1 are in the channel and the message says 2. They stay there: a failure stops the loop but
  // takes nothing back.
  for (size_t stored = 0; stored < pairs->size(); ++stored) {
    const Pair& pair = (*pairs)[stored];
    const zelvik::Status status = opened->channel.set(pair.key, pair.value);
    if (!status) {
      return fail(operationFailure(name, "storing " + inQuotes(pair.key), status) +
                      "; stored before it: " + zelvik::counted(static_cast<int64_t>(stored), "pair"),
                  status);
    }
  }
  // Counts the pairs of the input, not the distinct keys: input that names one key twice reports
  // two pairs, though the later value replaces the earlier one.
  writeOut("stored " + zelvik::counted(static_cast<int64_t>(pairs->size()), "pair") + " in channel " + inQuotes(name) +
        "\n");
  if (!opened->unheldNote.empty()) note(opened->unheldNote);
  return kSucceeded;
}

}  // namespace

// The description is a function-local static, built on the first call and then kept, so its
// address can sit in the list of commands. runDump reads arguments[0] unchecked and relies on
// fewestArguments being 1.
const Command& dumpCommand() {
  static const Command command{
      .name = "dump",
      .arguments = "CHANNEL",
      .fewestArguments = 1,
      .mostArguments = 1,
      .options = {jsonOption()},
      .summary = "every pair with its age, as a table or JSON Lines",
      .details =
          "Shows every pair of CHANNEL in position order, with the milliseconds since it\n"
          "was last stored, as an aligned table. Bytes that could act on a terminal or\n"
          "hide in it are escaped: \\n, \\t, \\r, \\\\, \\xNN for control bytes and bytes\n"
          "that are not UTF-8, \\uXXXX (\\UXXXXXXXX past U+FFFF) for the line and\n"
          "paragraph separators, the bidirectional marks, embeddings, overrides and\n"
          "isolates, and the invisible format characters, so that no key or value can\n"
          "pass for another. On a terminal, long keys and values are cut to fit its\n"
          "width, measured in the columns each character takes (two for wide ones, none\n"
          "for combining marks); elsewhere they come whole. With --json each pair is one\n"
          "line {\"position\",\"key\",\"value\",\"age_ms\"}, whole and in pure ASCII,\n"
          "which `zelvik load` reads back.",
      .run = runDump,
  };
  return command;
}

// The bounds of 1 and 2 match runLoad, which takes arguments[0] as given but tests the size before
// it touches arguments[1].
const Command& loadCommand() {
  static const Command command{
      .name = "load",
      .arguments = "CHANNEL [FILE]",
      .fewestArguments = 1,
      .mostArguments = 2,
      .options = {flagOption("plain", "read key<TAB>value lines even when the first one starts with {")},
      .summary = "stores the pairs of a file or of standard input",
      .details =
          "Stores the pairs of FILE (standard input when FILE is - or missing) in\n"
          "CHANNEL, in the order they come, replacing the values of keys that are there.\n"
          "It reads the JSON Lines that `zelvik dump --json` writes, and lines of a key,\n"
          "a tab and a value (the value is the rest of the line, a carriage return before\n"
          "the line end dropped); input whose first line starts with { is JSON Lines,\n"
          "unless --plain says otherwise. Empty lines are skipped. The whole input is\n"
          "read and checked before the first pair is stored: bad input stores nothing\n"
          "and names the line. Keys and values that are not UTF-8 come back exactly\n"
          "from the \"key_hex\" and \"value_hex\" fields of JSON Lines. A channel holds no\n"
          "zero byte. To restore a channel exactly, wipe it first (`zelvik wipe CHANNEL\n"
          "\"\"`). As with `set`, the pairs vanish when no other process holds CHANNEL.",
      .run = runLoad,
  };
  return command;
}

}  // namespace zelvik_tool
