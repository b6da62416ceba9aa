// check: whether a channel's bytes keep every rule of the record layout, and
// with --repair the cut back to the whole records.
#include <cstdio>
#include <optional>
#include <string>

#include "channel_bytes.h"
#include "commands.h"
#include "messages.h"
#include "open_channel.h"
#include "store/area_check.h"

namespace zelvik_tool {

int runCheck(const Invocation& invocation, const zelvik::Exports& exports) {
  const std::string& name = invocation.arguments[0];
  const std::optional<zelvik::Channel> channel = openHeldChannel(name, exports);
  if (!channel) return kFailed;
  ChannelBytes bytes(name);
  if (!bytes) {
    const ChannelBytes::Failure& failure = bytes.failure();
    return fail("cannot reach " + std::string(failure.what) + " of channel " + quoted(name) + ": " + failure.why);
  }

  const bool repair = invocation.hasFlag("repair");
  bool whole = false;
  const std::optional<std::string> report = bytes.underDataLock([&](zelvik::RecordArea area) {
    if (!repair) {
      const zelvik::AreaCheck check = zelvik::checkArea(area);
      whole = check.whole();
      return zelvik::describeCheck(check);
    }
    const zelvik::AreaRepair repaired = zelvik::repairArea(area);
    whole = repaired.found.whole();
    return zelvik::describeCheck(repaired.found) + zelvik::describeRepair(repaired);
  });
  if (!report) return fail("cannot take the data lock of channel " + quoted(name));
  const std::string text = "channel " + quoted(name) + " " + *report;
  std::fwrite(text.data(), 1, text.size(), stdout);
  // As fsck does, damage found fails the command, also when it was cut away.
  return whole ? kSucceeded : kFailed;
}

}  // namespace zelvik_tool
