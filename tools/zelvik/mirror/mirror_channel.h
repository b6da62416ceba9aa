// The mirror's side of a channel: it holds the channel open, finds what
// local processes changed since the last look (a new key, a different value,
// a newer stamp, a key gone), and stores what came from Redis without taking
// a local write that came meanwhile for one of its own.
//
// The channel is read in place under its data lock, every record with its
// stamp at once, so that one look is one state of the channel: reading pair
// by pair through the exports could mix two states and would know a pair's
// age only to the millisecond of the call.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "inspect/channel_bytes.h"
#include "inspect/open_channel.h"

namespace zelvik_tool {

// A change of one key: its new value, or none for a deletion, and when it
// was written, in milliseconds since 1970 by this machine's clock.
struct Change {
  std::string key;
  std::optional<std::string> value;
  int64_t writtenMs = 0;
  // A value that did not change here, put back where the hash lacks the
  // key (Redis lost it, or this mirror starts): it yields to any value the
  // hash holds by then, where a change here replaces it.
  bool onlyIfMissing = false;
};

// What became of a value from Redis that was to be stored here.
enum class Stored {
  yes,            // stored (or deleted) as asked
  changedHere,    // a local process changed the key since the last look: its write is sent instead
  refused,        // the library refused it: `status` says why (a zero byte, a full channel)
};

struct StoreOutcome {
  Stored stored = Stored::yes;
  zelvik::Status status;
};

class MirrorChannel {
 public:
  // Opens `name` (making it with `megabytes` when no process holds it) and
  // reaches its bytes; nothing, the failure told, when either fails.
  static std::optional<MirrorChannel> open(const std::string& name, const LoadedLibrary& library, int32_t megabytes);

  MirrorChannel(MirrorChannel&&) = default;

  // Looks at the channel and returns what changed since the last look (the
  // first one: every pair). A channel whose records end in damage is read up
  // to it, and `damaged` says so.
  std::vector<Change> changesSinceLastLook(bool& damaged);

  struct Stamped {
    std::string value;
    uint32_t stamp = 0;  // the tick count of the pair's last store
  };
  using Records = std::map<std::string, Stamped>;

  // The pairs as the last look saw them, and as this object stored them
  // since.
  const Records& seen() const { return seen_; }

  // When a pair that the last look saw was written, in milliseconds since
  // 1970 by this machine's clock.
  int64_t writtenMs(const Stamped& pair) const;

  // Stores each value (or deletes the key, for none) unless a local process
  // changed the key since the last look, all under one hold of the data
  // lock. What this stores is no local change: the next look does not find
  // it.
  std::vector<StoreOutcome> store(const std::vector<std::pair<std::string, std::optional<std::string>>>& values);

  // The bytes still free for pairs, as the last look found them.
  uint32_t freeBytes() const { return freeBytes_; }

  const std::string& name() const { return name_; }

 private:
  MirrorChannel(std::string name, zelvik::Channel channel, std::unique_ptr<ChannelBytes> bytes)
      : name_(std::move(name)), channel_(std::move(channel)), bytes_(std::move(bytes)) {}

  // Under the data lock: every whole record, the tick count it was read at.
  Records readRecords(zelvik::RecordArea area, bool& damaged);

  std::string name_;
  zelvik::Channel channel_;
  std::unique_ptr<ChannelBytes> bytes_;
  Records seen_;
  uint32_t readTick_ = 0;
  int64_t readWallMs_ = 0;
  uint32_t freeBytes_ = 0;
};

// Milliseconds since 1970, by this machine's clock.
int64_t wallClockMs();

}  // namespace zelvik_tool
