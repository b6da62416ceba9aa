#include "inspect/channel_bytes.h"

#include <cstring>

#include "channels/channel_objects.h"
#include "output/messages.h"

namespace zelvik_tool {
namespace {

namespace platform = zelvik::platform;

// The memory exists already, held open by the caller, so the size asked for
// is ignored; the smallest channel size is what the platform is given.
constexpr uint32_t kSmallestChannelBytes = 2u << 20;

}  // namespace

ChannelBytes::ChannelBytes(std::string_view channel) : handle_(std::make_unique<zelvik::ChannelHandle>()) {
  const WatchedStep step;
  const size_t length = std::min(channel.size(), sizeof handle_->channelName - 1);
  std::memcpy(handle_->channelName, channel.data(), length);
  zelvik::ObjectsFailure failure;
  if (!zelvik::openChannelObjects(*handle_, kSmallestChannelBytes, &failure)) {
    failure_ = {failure.what,
                failure.reason != nullptr ? failure.reason : platform::describeOsError(failure.error).text};
  }
}

std::string ChannelBytes::Failure::sentence(std::string_view channel) const {
  return "cannot reach " + std::string(what) + " of channel " + inQuotes(channel) + ": " + why;
}

ChannelBytes::~ChannelBytes() {
  const WatchedStep step;
  zelvik::closeChannelObjects(*handle_);
}

}  // namespace zelvik_tool
