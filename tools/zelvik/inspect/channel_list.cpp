/*
 * Merges the names in the registry with those of the channels in memory, looks at each name once
 * and turns the findings into rows, which channelJson renders one at a time. A registry that
 * cannot be read ends the listing with its failure, while trouble with a single channel is
 * reported and the loop goes on. Presence is settled first, so only held channels are measured.
 */
#include "inspect/channel_list.h"

#include <algorithm>

#include "inspect/registered_channels.h"
#include "inspect/wait_limit.h"
#include "output/messages.h"

namespace zelvik_tool {

namespace {

// The usage of a held channel, read from its bytes under its data lock.
void measure(ChannelRow& row, ChannelList& list) {
  std::string problem;
  bool damaged = false;
  row.usage = measureUsage(row.name, problem, &damaged);
  if (damaged) {
    // A damaged channel is listed as such, without numbers taken from its
    // bytes; the listing of the others is whole all the same.
    row.state = "damaged";
    fail(problem);
  } else if (!row.usage) {
    // The row stays in the list with its state but without usage; only the list as a whole is
    // marked incomplete.
    fail(problem);
    list.complete = false;
  }
}

}  // namespace

zelvik::Result<ChannelList> listChannels(const zelvik::Exports& exports, bool measured) {
  ChannelList list;
  const zelvik::Result<std::vector<std::string>> readRegistry = registeredChannels(exports);
  if (!readRegistry) return zelvik::Result<ChannelList>::failure(readRegistry.status);
  const std::vector<std::string>& registered = *readRegistry;
  std::vector<std::string> names = registered;
  if (const std::optional<std::vector<std::string>> inMemory = channelsInMemory()) {
    list.fromMemory = true;
    names.insert(names.end(), inMemory->begin(), inMemory->end());
  }
  // std::unique drops only neighbouring duplicates, so the sort has to come first: b, a from the
  // registry and a, c from memory become a, b, c.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (const std::string& name : names) {
    // Set before the look, so that a wait that runs into the time limit is reported with the locks
    // of this channel.
    workOn(name);
    ChannelRow row{name, "held", inspectChannel(name), std::nullopt};
    if (!row.presence.problem.empty()) {
      fail("cannot tell whether channel " + inQuotes(name) + " is held: " + row.presence.problem);
      list.complete = false;
      continue;
    }
    const bool isRegistered = std::find(registered.begin(), registered.end(), name) != registered.end();
    if (!row.presence.held) {
      if (!isRegistered) continue;
      row.state = "ghost";
    } else {
      if (!isRegistered) row.state = "unregistered";
      if (measured) measure(row, list);
    }
    list.rows.push_back(std::move(row));
  }
  return {std::move(list), zelvik::Code::ok};
}


Json channelJson(const ChannelRow& row) {
  Json line;
  putText(line, "channel", row.name);
  line["state"] = row.state;
  const auto number = [&](uint32_t Usage::*field) { return row.usage ? Json((*row.usage).*field) : Json(nullptr); };
  // `pairs` is an int32_t, and `number` takes pointers to uint32_t fields only, so it is written
  // out here.
  line["pairs"] = row.usage ? Json(row.usage->pairs) : Json(nullptr);
  line["used_bytes"] = number(&Usage::usedBytes);
  line["free_bytes"] = number(&Usage::freeBytes);
  line["capacity_bytes"] = number(&Usage::capacityBytes);
  line["size_bytes"] = number(&Usage::sizeBytes);
  line["holders"] = row.presence.holdersKnown ? Json(row.presence.holders) : Json(nullptr);
  line["indexed"] = row.usage && row.usage->indexed ? Json(*row.usage->indexed) : Json(nullptr);
  return line;
}

}  // namespace zelvik_tool
