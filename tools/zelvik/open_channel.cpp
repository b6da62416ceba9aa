/*
 * Opens a channel and turns failure into a printed message plus an empty optional, so callers need
 * only test the result. openHeldChannel builds on openChannel and narrows what counts as success.
 */
#include "open_channel.h"

#include "messages.h"

namespace zelvik_tool {

std::optional<OpenedChannel> openChannel(const std::string& name, const zelvik::Exports& exports,
                                         int32_t megabytes) {
  zelvik::Result<zelvik::Channel> opened = zelvik::Channel::open(name, megabytes, exports);
  if (!opened) {
    fail(openFailure(name, opened.status), opened.status);
    return std::nullopt;
  }
  return OpenedChannel{std::move(*opened), opened.status == zelvik::Code::alreadyOpen};
}

std::optional<zelvik::Channel> openHeldChannel(const std::string& name, const zelvik::Exports& exports) {
  std::optional<OpenedChannel> opened = openChannel(name, exports);
  if (!opened) return std::nullopt;
  // An open can succeed here and still be refused, because only alreadyOpen sets heldElsewhere.
  if (!opened->heldElsewhere) {
    fail("no process holds channel " + quoted(name) + " open; `zelvik channels` lists the open ones");
    return std::nullopt;
  }
  return std::move(opened->channel);
}

}  // namespace zelvik_tool
