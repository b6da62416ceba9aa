#include "mirror/mirror_channel.h"

#include <chrono>

#include "frame/platform.h"
#include "output/messages.h"

namespace zelvik_tool {

int64_t wallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<MirrorChannel> MirrorChannel::open(const std::string& name, const LoadedLibrary& library,
                                                 int32_t megabytes) {
  std::optional<OpenedChannel> opened = openChannel(name, library, megabytes);
  if (!opened) return std::nullopt;
  // The channel is held through the library now, so its memory stays while
  // this process reads it in place.
  auto bytes = std::make_unique<ChannelBytes>(name);
  if (!*bytes) {
    fail(bytes->failure().sentence(name));
    return std::nullopt;
  }
  return MirrorChannel(name, std::move(opened->channel), std::move(bytes));
}

MirrorChannel::Records MirrorChannel::readRecords(zelvik::RecordArea area, bool& damaged) {
  Records records;
  const zelvik::UsedArea used = zelvik::readUsedArea(area);
  zelvik::RecordWalk walk(area, used);
  int32_t position = 0;
  while (const std::optional<zelvik::AreaEntry> record = walk.nextRecord()) {
    records[std::string(record->key())] = {std::string(record->value()),
                                           zelvik::loadStamp(record->bytes, record->lengths)};
    ++position;
  }
  damaged = position != used.words.recordCount || !walk.reachedEnd();
  readTick_ = zelvik::platform::tickCount();
  readWallMs_ = wallClockMs();
  freeBytes_ = zelvik::spaceForPairs(area, used);
  return records;
}

int64_t MirrorChannel::writtenMs(const Stamped& pair) const {
  // Ticks wrap after 49 days; the difference modulo 2^32 is the age.
  return readWallMs_ - static_cast<uint32_t>(readTick_ - pair.stamp);
}

std::vector<Change> MirrorChannel::changesSinceLastLook(bool& damaged) {
  std::optional<Records> read = bytes_->underDataLock([&](ChannelView view) { return readRecords(view.area, damaged); });
  // A data lock that cannot be had leaves nothing to compare this time: what
  // was seen stands, and the next look tries again.
  if (!read) return {};
  Records now = std::move(*read);
  // The records behind damage cannot be read, and their keys are no
  // deletions: what was seen of them stands until the channel is repaired.
  if (damaged)
    for (const auto& [key, pair] : seen_) now.emplace(key, pair);
  std::vector<Change> changes;
  for (const auto& [key, pair] : now) {
    const auto before = seen_.find(key);
    if (before == seen_.end() || before->second.value != pair.value || before->second.stamp != pair.stamp)
      changes.push_back({key, pair.value, writtenMs(pair)});
  }
  // A deletion leaves no stamp: it happened since the last look, and is
  // dated now, when it is found.
  for (const auto& [key, pair] : seen_)
    if (now.find(key) == now.end()) changes.push_back({key, std::nullopt, readWallMs_});
  seen_ = std::move(now);
  return changes;
}

std::vector<StoreOutcome> MirrorChannel::store(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& values) {
  std::optional<std::vector<StoreOutcome>> stored = bytes_->underDataLock([&](ChannelView view) {
    const zelvik::RecordArea area = view.area;
    // The data lock is recursive: the library's calls below take it again
    // in this thread, while no other process can change the channel between
    // the look and the store.
    bool damaged = false;
    const Records before = readRecords(area, damaged);
    std::vector<StoreOutcome> outcomes;
    for (const auto& [key, value] : values) {
      const auto found = before.find(key);
      const auto known = seen_.find(key);
      const bool present = found != before.end();
      const bool unchanged = present == (known != seen_.end()) &&
                             (!present || (found->second.value == known->second.value &&
                                           found->second.stamp == known->second.stamp));
      if (!unchanged) {
        outcomes.push_back({Stored::changedHere, zelvik::Code::ok});
        continue;
      }
      zelvik::Status status = zelvik::Code::ok;
      if (value) {
        status = channel_.set(key, *value);
      } else if (present) {
        status = channel_.erase(key);
      }
      outcomes.push_back({status ? Stored::yes : Stored::refused, status});
    }
    // What was stored is known, with its new stamps; pairs that other
    // processes changed meanwhile are left for the next look to find.
    const Records after = readRecords(area, damaged);
    for (size_t i = 0; i < values.size(); ++i) {
      if (outcomes[i].stored != Stored::yes) continue;
      const std::string& key = values[i].first;
      const auto found = after.find(key);
      if (found == after.end()) {
        seen_.erase(key);
      } else {
        seen_[key] = found->second;
      }
    }
    return outcomes;
  });
  // A data lock that cannot be had stores nothing: each value is refused
  // with the system's failure, and comes again with the next change.
  if (!stored) return std::vector<StoreOutcome>(values.size(), {Stored::refused, zelvik::Code::systemError});
  return std::move(*stored);
}

}  // namespace zelvik_tool
