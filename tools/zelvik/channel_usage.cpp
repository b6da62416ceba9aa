#include "channel_usage.h"

#include <algorithm>

#include "channel_bytes.h"
#include "messages.h"
#include "store/key_index.h"
#include "store/record_area.h"
#include "store/record_header.h"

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
    if (area.regionSize < zelvik::layout::kFirstRecord) return std::nullopt;
    Usage usage;
    usage.sizeBytes = area.regionSize;
    usage.capacityBytes = area.regionSize - zelvik::layout::kFirstRecord;
    // A damaged header may claim less than nothing or more than there is;
    // `zelvik check` tells. Here it is held to what can be.
    usage.usedBytes = std::min(static_cast<uint32_t>(std::max(zelvik::loadUsedBytes(area.base), 0)),
                               usage.capacityBytes);
    usage.freeBytes = usage.capacityBytes - usage.usedBytes;
    // A count from damaged words, or one that the records do not bear out,
    // would be a number taken from damaged bytes.
    const zelvik::UsedArea used = zelvik::readUsedArea(area);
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
