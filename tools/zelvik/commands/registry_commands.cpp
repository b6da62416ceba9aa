// channels and remove: which channels there are, and clearing the ghosts
// that the registry keeps of channels nobody holds.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_list.h"
#include "commands/shared_options.h"
#include "inspect/channel_list.h"
#include "inspect/channel_presence.h"
#include "inspect/channel_usage.h"
#include "inspect/registered_channels.h"
#include "inspect/wait_limit.h"
#include "output/json_text.h"
#include "output/messages.h"
#include "output/standard_output.h"
#include "output/table.h"
#include "output/text_escape.h"

namespace zelvik_tool {
namespace {

// The pointer to member picks the field, so one function serves the used, free and capacity
// columns. The dash stands for a channel whose usage is not there, which keeps it apart from a
// real 0.
std::string numberOr(const std::optional<Usage>& usage, uint32_t Usage::*field) {
  return usage ? std::to_string((*usage).*field) : "-";
}

// Shows a row for each channel in the order of the list. The cells in addRow have to follow the
// order of the columns set up here.
std::string channelTable(const ChannelList& list) {
  // One row that knows its holders is enough for the HOLDERS column; where no row does, the column
  // would tell nothing and is left out.
  const bool holdersKnown =
      std::any_of(list.rows.begin(), list.rows.end(), [](const ChannelRow& row) { return row.presence.holdersKnown; });
  std::vector<Table::Column> columns = {{"NAME"},       {"STATE"},      {"PAIRS", true},
                                        {"USED", true}, {"FREE", true}, {"CAPACITY", true}};
  if (holdersKnown) columns.push_back({"HOLDERS"});
  Table table(std::move(columns));
  for (const ChannelRow& row : list.rows) {
    // A channel that is not held, such as a ghost, gets a dash for its holders. The name is
    // escaped for the terminal, so that odd characters in it do not upset the table.
    table.addRow({escapeForTerminal(row.name), row.state, row.usage ? std::to_string(row.usage->pairs) : "-",
                  numberOr(row.usage, &Usage::usedBytes), numberOr(row.usage, &Usage::freeBytes),
                  numberOr(row.usage, &Usage::capacityBytes), row.presence.held ? holderList(row.presence) : "-"});
  }
  return table.render();
}

// What the states that occur mean, below the table.
std::string legend(const ChannelList& list, const LoadedLibrary& library) {
  // Compares the text of the state, so the words asked for below must be spelled just as the list
  // spells them; a renamed state would silently lose its explanation.
  const auto occurs = [&](std::string_view state) {
    return std::any_of(list.rows.begin(), list.rows.end(), [&](const ChannelRow& row) { return row.state == state; });
  };
  // Stays empty when nothing needs explaining, for instance when every row is held, indexed and
  // listed from memory; the table then stands alone.
  std::string text;
  if (occurs("ghost"))
    text +=
        "ghost: registered, but no process holds its memory; a process that had it open ended\n"
        "  without closing it. `zelvik remove CHANNEL` clears the registration.\n";
  if (occurs("unregistered"))
    text += "unregistered: held, but not in the registry of " + library.path +
            ": opened through\n  another copy of the library file.\n";
  if (occurs("damaged"))
    text +=
        "damaged: its records are damaged; `zelvik check CHANNEL` tells where, and\n"
        "  `zelvik check --repair CHANNEL` cuts it back to its whole records.\n";
  // This is read from the usage and not from the state, so the note names the channels concerned.
  // Rows without usage are passed over; two that match, a and b, give "a, b".
  std::string walked;
  for (const ChannelRow& row : list.rows)
    if (row.usage && row.usage->indexed == false) walked += (walked.empty() ? "" : ", ") + row.name;
  if (!walked.empty())
    text +=
        "walked: more pairs than the index of its keys holds, so its reads walk the records\n"
        "  until it is down to half as many: " +
        walked + "\n";
  // A list taken from the registry can lack channels, which the reader cannot see from the table,
  // so the limit is stated even when every row is in order.
  if (!list.fromMemory)
    text += "(listed from the registry of " + library.path +
            ";\n channels opened only through another copy of the library file are not among them)\n";
  return text;
}

// One object for each row, ghosts included. An empty list gives empty text, so a program reading
// the lines sees no lines rather than a sentence.
std::string channelJsonLines(const ChannelList& list) {
  std::string out;
  for (const ChannelRow& row : list.rows) out += jsonLine(channelJson(row));
  return out;
}

// Only a list taken from memory allows the plain statement that no channel of the user is open. A
// list from the registry speaks for one library file, and the text says so.
std::string noChannelText(const ChannelList& list, const LoadedLibrary& library) {
  if (list.fromMemory) return "no channel of this user is open\n";
  return "no channel is open in the registry of " + library.path +
         "\n(channels opened only through another copy of the library file are not listed there)\n";
}

int runChannels(const Invocation& invocation, const LoadedLibrary& library) {
  // The names alone need no channel's bytes, nor so its data lock.
  const zelvik::Result<ChannelList> listed = listChannels(library.exports, !invocation.hasFlag("names"));
  if (!listed) return fail(registryFailure(library.path, listed.status), listed.status);
  // Refers into listed, which stays alive until the function returns.
  const ChannelList& list = *listed;
  // Asked first, so --json wins when --names is given too. The list was then still fetched without
  // the channels' bytes, and the rows that are not held are printed as well.
  if (invocation.hasFlag("json")) {
    writeOut(channelJsonLines(list));
  } else if (invocation.hasFlag("names")) {
    // Only held channels count here, so ghosts are skipped. This branch stands before the one for
    // an empty list, so that a script gets no output at all when there are no names, and not the
    // sentence meant for people.
    for (const ChannelRow& row : list.rows)
      if (row.presence.held) writeOut(escapeForTerminal(row.name) + "\n");
  } else if (list.rows.empty()) {
    writeOut(noChannelText(list, library));
  } else {
    writeOut(channelTable(list) + legend(list, library));
  }
  // What could be listed is printed in either case; an incomplete list shows only in the exit
  // status.
  return list.complete ? kSucceeded : kFailed;
}

// Goes from the cheapest check to the change itself: the name, then whether the channel is held,
// then the registry. Each step returns on failure, so the registration is only touched when all
// the checks before it have passed.
int runRemove(const Invocation& invocation, const LoadedLibrary& library) {
  const std::string& name = invocation.arguments[0];
  if (const std::optional<std::string> problem = nameProblem(name)) return fail(*problem, zelvik::Code::badArgument);
  workOn(name);
  const Presence presence = inspectChannel(name);
  // Not knowing is treated as a reason to stop. This comes before the look at --force, so the flag
  // does not override it: it only lifts the refusal for a channel known to be held.
  if (!presence.problem.empty())
    return fail("cannot tell whether channel " + inQuotes(name) + " is held: " + presence.problem);
  if (presence.held && !invocation.hasFlag("force")) {
    // The holders are named only where they are known; otherwise the message just says that the
    // channel is held.
    const std::string holders = presence.holdersKnown ? " (by " + holderList(presence) + ")" : "";
    return fail("channel " + inQuotes(name) + " is held" + holders +
                ", so its registration is no ghost; --force removes it all the same");
  }
  const zelvik::Status status = zelvik::removeChannel(name, library.exports);
  // Told apart from other failures, with the path of the registry, because the channel may well
  // exist and be registered through another copy of the library file.
  if (status == zelvik::Code::notFound)
    return fail("the registry of " + library.path + " does not list channel " + inQuotes(name), status);
  if (!status) return fail("cannot remove channel " + inQuotes(name) + ": " + status.message(), status);
  writeOut("removed channel " + inQuotes(name) + " from the registry of " + library.path + "\n");
  return kSucceeded;
}

}  // namespace

// Takes no arguments, and runChannels reads none. The help describes states by the same words that
// the table prints, so a state renamed in the list needs its text changed here and in legend.
const Command& channelsCommand() {
  static const Command command{
      .name = "channels",
      .arguments = "",
      .fewestArguments = 0,
      .mostArguments = 0,
      .options = {jsonOption(), flagOption("names", "only the names of the held channels, one a line")},
      .summary = "the channels of this user, with their state and room",
      .details =
          "Lists the channels, one row each: its name; its state; its number of pairs;\n"
          "the bytes its pairs take (20 bytes a pair besides its key and value: on Linux\n"
          "the usedBytes that `zelvik check` reports less the holes that changes left,\n"
          "which count as free); the bytes still free for new pairs; its capacity, the\n"
          "channel's size (2 to 20 MiB, fixed by the process that made it) less its\n"
          "header (24 bytes on Linux, 8 on Windows), so that used and free add up to it;\n"
          "and, where the system can tell (Linux), the ids of the processes that hold it.\n"
          "\n"
          "A channel is held while some process keeps its shared memory open, whatever\n"
          "any registry says. The states:\n"
          "  held          its memory is held by some process\n"
          "  ghost         the library's registry lists it, but no process holds its\n"
          "                memory: a process that had it open ended without closing it\n"
          "                (killed, or its terminal closed). `zelvik remove CHANNEL`\n"
          "                clears the registration.\n"
          "  unregistered  held, but not in the registry of the library file this tool\n"
          "                loaded: opened through another copy of the library file.\n"
          "On Linux every held channel of this user is listed, from the user's shared\n"
          "memory objects (in /dev/shm, in a directory of the user's own when the user\n"
          "has a home); on Windows the registry of the loaded zelvik.dll says\n"
          "which channels there are, so channels opened only through another copy of\n"
          "zelvik.dll are not listed (`get` and the other commands still find them).",
      .run = runChannels,
  };
  return command;
}

// CHANNEL is required, which runRemove relies on when it takes the first argument. The name force
// must match the flag asked for there, or a held channel could no longer be removed.
const Command& removeCommand() {
  static const Command command{
      .name = "remove",
      .arguments = "CHANNEL",
      .fewestArguments = 1,
      .mostArguments = 1,
      .options = {flagOption("force", "remove the registration of a channel that is held, too")},
      .summary = "clears a ghost from the registry",
      .details =
          "Removes CHANNEL from the registry of the library file this tool loaded, as\n"
          "cacheChannelRemoveA does: for the ghost that a process leaves when it ends\n"
          "without closing a channel (see `zelvik channels`). A channel whose memory is\n"
          "held is left alone unless --force is given: its holders keep using it, but\n"
          "the registry no longer lists it. The pairs of a channel are never touched.",
      .run = runRemove,
  };
  return command;
}

}  // namespace zelvik_tool
