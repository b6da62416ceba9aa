// The mirror's side of Redis: the hash NAME that holds the pairs, and beside
// it the stream NAME:changes, one entry {key, by} for each change of the
// hash, and the sorted set NAME:deleted, the keys deleted lately with the
// time of their deletion. A change is made by a script, which changes the
// hash and adds its entry in one step, so that every reader that sees the
// one sees the other. Mirrors follow the stream from the last entry they
// read; a value is read from the hash when its entry comes, so that a
// mirror always stores what the hash holds at that moment.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mirror/mirror_channel.h"
#include "mirror/redis_link.h"

namespace zelvik_tool {

// The id of a stream's entry, "1700000000000-3": the milliseconds and the
// sequence number that order the entries, and the text that names it.
struct EntryId {
  std::string text = "0-0";  // before every entry
  std::pair<uint64_t, uint64_t> order{0, 0};

  // Nothing when `text` is no id.
  static std::optional<EntryId> parse(std::string_view text);
  bool after(const EntryId& other) const { return order > other.order; }
};

// The hash's pairs and the id of the last entry of its stream, taken at one
// moment: the stream's entries after that id are the changes since.
struct HashSnapshot {
  std::map<std::string, std::string> pairs;
  EntryId lastEntry;  // "0-0" when the stream has none
};

// Whether Redis took a change.
struct Taken {
  enum class How {
    yes,
    // A value written before the key's latest deletion, which wins: the
    // mirror deletes the key here too.
    olderThanDeletion,
    // A change onlyIfMissing, and the hash holds `value`, which the mirror
    // stores here.
    hashHolds,
  };
  How how = How::yes;
  std::string value;
};

struct ChangedKeys {
  std::vector<std::string> keys;  // changed by other mirrors, each once, in the order of their entries
  EntryId lastEntry;              // the id to read on from
  bool mayHaveMissed = false;     // so many entries came that the stream may have dropped some unread
};

class MirrorHash {
 public:
  MirrorHash(std::string hash, std::string mirrorId);

  const std::string& name() const { return hash_; }

  std::optional<HashSnapshot> snapshot(RedisLink& link);

  // Makes the changes in Redis, in order, and says for each whether it was
  // taken; nothing when the link failed.
  std::optional<std::vector<Taken>> send(RedisLink& link, const std::vector<Change>& changes);

  // Asks for the entries after `lastEntry`, a read that waits on the server
  // until some come or `waitMs` passed; false when the link failed.
  bool askChanges(RedisLink& link, const EntryId& lastEntry, int32_t waitMs);
  // The keys that other mirrors changed, from the reply to askChanges on
  // `link`; nothing when it is not one.
  std::optional<ChangedKeys> changesIn(RedisLink& link, const redisReply* reply, const EntryId& lastEntry);

  // What the hash holds for each key now: a value, or none.
  std::optional<std::vector<std::optional<std::string>>> values(RedisLink& link,
                                                                const std::vector<std::string>& keys);

  // Every reply is checked whole before the mirror acts on it. One of
  // another shape than asked for ends the link (broken(), with the link's
  // problem saying what came), to be retried as an outage: a server that
  // sends nonsense changes no pair here.
  //
  // What went wrong when a call returned nothing on a link that is not
  // broken: an error reply (the key holds no hash, a script failed).
  const std::string& problem() const { return problem_; }
  // Whether that was a state of the server that passes (it is loading its
  // data, or busy with a script, or a replica now), which a later try gets
  // past.
  bool passing() const { return passing_; }

 private:
  std::string hash_;
  std::string stream_;
  std::string deleted_;
  std::string mirrorId_;
  std::string problem_;
  bool passing_ = false;

  // Whether `reply` is an error, noted for problem() and passing().
  bool noteError(const redisReply* reply, const std::string& asked);
};

}  // namespace zelvik_tool
