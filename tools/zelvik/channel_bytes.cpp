#include "channel_bytes.h"

#include "channels/object_names.h"
#include "messages.h"

namespace zelvik_tool {
namespace {

namespace platform = zelvik::platform;

// The memory exists already, held open by the caller, so the size asked for
// is ignored; the smallest channel size is what the platform is given.
constexpr uint32_t kSmallestChannelBytes = 2u << 20;

}  // namespace

ChannelBytes::ChannelBytes(std::string_view channel) {
  platform::OsError error = 0;
  mapping_ = platform::openMapping(zelvik::mappingName(channel).text, kSmallestChannelBytes, &error);
  if (mapping_ != nullptr) view_ = platform::mapView(mapping_, &error);
  if (view_.data == nullptr) {
    failure_ = {"the shared memory", platform::describeOsError(error).text};
    return;
  }
  dataLock_ = zelvik::NamedLock(platform::openMutex(zelvik::dataLockName(channel).text, &error));
  if (dataLock_.osHandle() == nullptr) failure_ = {"the data lock", platform::describeOsError(error).text};
}

std::string ChannelBytes::Failure::sentence(std::string_view channel) const {
  return "cannot reach " + std::string(what) + " of channel " + inQuotes(channel) + ": " + why;
}

ChannelBytes::~ChannelBytes() {
  if (view_.data != nullptr) platform::unmapView(view_);
  if (mapping_ != nullptr) platform::closeMapping(mapping_);
  if (dataLock_.osHandle() != nullptr) platform::closeMutex(dataLock_.osHandle());
}

}  // namespace zelvik_tool
