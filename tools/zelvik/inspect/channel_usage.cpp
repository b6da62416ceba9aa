#include "inspect/channel_usage.h"

#include <algorithm>

#include "inspect/channel_bytes.h"
#include "output/messages.h"
#include "store/changes/record_writer.h"
#include "store/format/record_header.h"
#include "store/index/key_index.h"

namespace zelvik_tool {

std::optional<Usage> measureUsage(std::string_view channel, std::string& problem, bool* damagedOut) {
  ChannelBytes bytes(channel);
  if (!bytes) {
    problem = bytes.failure().sentence(channel);
    return std::nullopt;
  }
  bool damaged = false;
  const std::optional<std::optional<Usage>> measured = bytes.underDataLock([&damaged](ChannelView view) -> std::optional<Usage> {
    const zelvik::RecordArea area = view.area;
    if (area.regionSize < zelvik::firstRecordOf(area)) return std::nullopt;
    Usage usage;
    usage.sizeBytes = area.regionSize;
    usage.capacityBytes = zelvik::roomOf(area);
    // A damaged header may claim less than nothing or more than there is;
    // `zelvik check` tells. Here it is held to what can be. What a new pair
    // can use counts the holes that a compaction gives back.
    const zelvik::UsedArea used = zelvik::readUsedArea(area);
    usage.freeBytes = static_cast<uint32_t>(zelvik::spaceForPairs(area, used));
    usage.usedBytes = usage.capacityBytes - usage.freeBytes;
    // A count from damaged words, or one that the records do not bear out,
    // would be a number taken from damaged bytes.
    damaged = !zelvik::recordsCoverUsedArea(area, used);
    if (damaged) return std::nullopt;
    usage.pairs = used.words.recordCount;
    if (view.index.base != nullptr) {
      usage.indexed = !zelvik::indexOverflowed(view.index);
    }
    return usage;
  });
  if (!measured) {
    problem = "cannot take the data lock of channel " + inQuotes(channel);
    return std::nullopt;
  }
  const std::optional<Usage>& usage = *measured;
  if (damagedOut != nullptr) *damagedOut = damaged;
  if (damaged) {
    problem = "channel " + inQuotes(channel) + ": " + channelDamaged();
  } else if (!usage) {
    problem = "the shared memory of channel " + inQuotes(channel) + " is too small for a channel";
  }
  return usage;
}

}  // namespace zelvik_tool
