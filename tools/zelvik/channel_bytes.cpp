#include "channel_bytes.h"

#include "channels/object_names.h"

namespace zelvik_tool {
namespace {

// The memory exists already, held open by the caller, so the size asked for
// is ignored; the smallest channel size is what the platform is given.
constexpr uint32_t kSmallestChannelBytes = 2u << 20;

}  // namespace

ChannelBytes::ChannelBytes(std::string_view channel) {
  mapping_ = zelvik::platform::openMapping(zelvik::mappingName(channel).text, kSmallestChannelBytes);
  if (mapping_ != nullptr) view_ = zelvik::platform::mapView(mapping_);
  dataLock_ = zelvik::NamedLock(zelvik::platform::openMutex(zelvik::dataLockName(channel).text));
}

ChannelBytes::~ChannelBytes() {
  if (view_.data != nullptr) zelvik::platform::unmapView(view_);
  if (mapping_ != nullptr) zelvik::platform::closeMapping(mapping_);
  if (dataLock_.osHandle() != nullptr) zelvik::platform::closeMutex(dataLock_.osHandle());
}

}  // namespace zelvik_tool
