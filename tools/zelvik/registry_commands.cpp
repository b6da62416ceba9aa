// channels and remove: which channels there are, and clearing the ghosts
// that the registry keeps of channels nobody holds.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "channel_list.h"
#include "channel_presence.h"
#include "channel_usage.h"
#include "commands.h"
#include "json_text.h"
#include "messages.h"
#include "registry.h"
#include "table.h"
#include "text_escape.h"
#include "wait_limit.h"

namespace zelvik_tool {
namespace {

void print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// Takes the field as a member pointer, so the three byte columns share the one test for a channel
// without usage, which shows as "-" and not as a misleading 0.
std::string numberOr(const std::optional<Usage>& usage, uint32_t Usage::*field) {
  return usage ? std::to_string((*usage).*field) : "-";
}

std::string channelTable(const ChannelList& list) {
  // One row with known holders is enough for the HOLDERS column; when no row has them, the column
  // is left out.
  const bool holdersKnown = std::any_of(list.rows.begin(), list.rows.end(),
                                        [](const ChannelRow& row) { return row.presence.holdersKnown; });
  std::vector<Table::Column> columns = {{"NAME"},      {"STATE"},          {"PAIRS", true},
                                        {"USED", true}, {"FREE", true},    {"CAPACITY", true}};
  if (holdersKnown) columns.push_back({"HOLDERS"});
  Table table(std::move(columns));
  for (const ChannelRow& row : list.rows) {
    // The name is escaped because it may hold bytes that a terminal would act on.
    table.addRow({escapeForTerminal(row.name), row.state, row.usage ? std::to_string(row.usage->pairs) : "-",
                  numberOr(row.usage, &Usage::usedBytes), numberOr(row.usage, &Usage::freeBytes),
                  numberOr(row.usage, &Usage::capacityBytes), row.presence.held ? holderList(row.presence) : "-"});
  }
  return table.render();
}

// What the states that occur mean, below the table.
std::string legend(const ChannelList& list, const LoadedLibrary& library) {
  // Explains a state only if some row shows it, so a list of ordinary channels gets no legend for
  // states that the reader cannot see.
  const auto occurs = [&](std::string_view state) {
    return std::any_of(list.rows.begin(), list.rows.end(), [&](const ChannelRow& row) { return row.state == state; });
  };
  std::string text;
  if (occurs("ghost"))
    text += "ghost: registered, but no process holds its memory; a process that had it open ended\n"
            "  without closing it. `zelvik remove CHANNEL` clears the registration.\n";
  if (occurs("unregistered"))
    text += "unregistered: held, but not in the registry of " + library.path +
            ": opened through\n  another copy of the library file.\n";
  if (occurs("damaged"))
    text += "damaged: its records are damaged; `zelvik check CHANNEL` tells where, and\n"
            "  `zelvik check --repair CHANNEL` cuts it back to its whole records.\n";
  std::string walked;
  for (const ChannelRow& row : list.rows)
    if (row.usage && row.usage->indexed == false) walked += (walked.empty() ? "" : ", ") + row.name;
  if (!walked.empty())
    text += "walked: more pairs than the index of its keys holds, so its reads walk the records\n"
            "  until it is down to half as many: " + walked + "\n";
  // Does not depend on a state: a list that came from the registry alone may lack channels, which
  // no row could show.
  if (!list.fromMemory)
    text += "(listed from the registry of " + library.path +
            ";\n channels opened only through another copy of the library file are not among them)\n";
  return text;
}

// An empty list gives empty output rather than a sentence, so a script reads zero lines as zero
// channels.
std::string channelJsonLines(const ChannelList& list) {
  std::string out;
  for (const ChannelRow& row : list.rows) out += jsonLine(channelJson(row));
  return out;
}

// The two texts differ in how much they claim: a look at memory can speak for all channels of the
// user, the registry just for those opened through this library file.
std::string noChannelText(const ChannelList& list, const LoadedLibrary& library) {
  if (list.fromMemory) return "no channel of this user is open\n";
  return "no channel is open in the registry of " + library.path +
         "\n(channels opened only through another copy of the library file are not listed there)\n";
}

}  // namespace

int runChannels(const Invocation& invocation, const LoadedLibrary& library) {
  // The names alone need no channel's bytes, nor so its data lock.
  const zelvik::Result<ChannelList> listed = listChannels(library.exports, !invocation.hasFlag("names"));
  // A list that could not be made at all ends here; one that is merely incomplete is still printed
  // below and shows in the exit status.
  if (!listed) return fail(registryFailure(library.path, listed.status), listed.status);
  const ChannelList& list = *listed;
  // --json is tested first and so wins over --names, but the list was then still made without
  // reading the channels' bytes.
  if (invocation.hasFlag("json")) {
    print(channelJsonLines(list));
  } else if (invocation.hasFlag("names")) {
    // Leaves out channels that nobody holds, ghosts among them, so the output can be empty
    // although the registry lists names.
    for (const ChannelRow& row : list.rows)
      if (row.presence.held) print(escapeForTerminal(row.name) + "\n");
  } else if (list.rows.empty()) {
    print(noChannelText(list, library));
  } else {
    print(channelTable(list) + legend(list, library));
  }
  // What was found has been printed by now; kFailed tells a script that the list may lack
  // something.
  return list.complete ? kSucceeded : kFailed;
}

// Goes from the name to the holders to the registry, and each step that fails returns before the
// registration is touched.
int runRemove(const Invocation& invocation, const LoadedLibrary& library) {
  const std::string& name = invocation.arguments[0];
  if (const std::optional<std::string> problem = nameProblem(name)) return fail(*problem, zelvik::Code::badArgument);
  workOn(name);
  const Presence presence = inspectChannel(name);
  // Not knowing is treated as a failure, and --force does not override it: the flag is looked at
  // only once it is known whether the channel is held.
  if (!presence.problem.empty())
    return fail("cannot tell whether channel " + inQuotes(name) + " is held: " + presence.problem);
  // A held channel is still in use, so its registration stays unless --force is given. The holders
  // are named when they are known, which tells the user which processes to end first.
  if (presence.held && !invocation.hasFlag("force")) {
    const std::string holders = presence.holdersKnown ? " (by " + holderList(presence) + ")" : "";
    return fail("channel " + inQuotes(name) + " is held" + holders +
                ", so its registration is no ghost; --force removes it all the same");
  }
  const zelvik::Status status = zelvik::removeChannel(name, library.exports);
  // Told apart from other failures because the channel may exist and yet be registered through
  // another copy of the library file; the message therefore names the registry that was searched.
  if (status == zelvik::Code::notFound)
    return fail("the registry of " + library.path + " does not list channel " + inQuotes(name), status);
  if (!status) return fail("cannot remove channel " + inQuotes(name) + ": " + status.message(), status);
  print("removed channel " + inQuotes(name) + " from the registry of " + library.path + "\n");
  return kSucceeded;
}

}  // namespace zelvik_tool
