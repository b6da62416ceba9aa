/*
 * Opens a channel's shared memory, journal and data lock by name, and releases them on
 * destruction. The order matters: the journal's size follows from that of the mapped memory, and
 * the lock's callback works on both views. The first failure is recorded and ends the opening, so
 * later members keep their null handles.
 */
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
  const WatchedStep step;
  platform::OsError error = 0;
  mapping_ = platform::openMapping(zelvik::mappingName(channel).text, kSmallestChannelBytes, &error);
  if (mapping_ != nullptr) view_ = platform::mapView(mapping_, &error);
  // One test covers both refusals, as view_ stays empty when there was no mapping to view.
  if (view_.data == nullptr) {
    failure_ = {"the shared memory", platform::describeOsError(error).text};
    return;
  }
  journalMapping_ = platform::openMapping(zelvik::journalName(channel).text, zelvik::journalBytesFor(view_.size),
                                          &error, platform::Backing::asReserved);
  if (journalMapping_ != nullptr) journal_ = platform::mapView(journalMapping_, &error);
  if (journal_.data == nullptr) {
    failure_ = {"the journal", platform::describeOsError(error).text};
    return;
  }
  // The lock keeps this object's address as the context for settleJournal, so the object must stay
  // where it was built.
  dataLock_ = zelvik::NamedLock(platform::openMutex(zelvik::dataLockName(channel).text, &error), {settleJournal, this});
  if (dataLock_.osHandle() == nullptr) failure_ = {"the data lock", platform::describeOsError(error).text};
}

std::string ChannelBytes::Failure::sentence(std::string_view channel) const {
  return "cannot reach " + std::string(what) + " of channel " + inQuotes(channel) + ": " + why;
}

ChannelBytes::~ChannelBytes() {
  const WatchedStep step;
  // Each view is unmapped before its mapping is closed, and the null tests let an opening that
  // stopped halfway be undone.
  if (journal_.data != nullptr) platform::unmapView(journal_);
  if (journalMapping_ != nullptr) platform::closeMapping(journalMapping_);
  if (view_.data != nullptr) platform::unmapView(view_);
  if (mapping_ != nullptr) platform::closeMapping(mapping_);
  if (dataLock_.osHandle() != nullptr) platform::closeMutex(dataLock_.osHandle());
}

void ChannelBytes::settleJournal(void* context, zelvik::LockEvent event) {
  auto* bytes = static_cast<ChannelBytes*>(context);
  zelvik::settleChange({bytes->view_.data, bytes->view_.size}, {bytes->journal_.data, bytes->journal_.size}, event);
}

}  // namespace zelvik_tool
