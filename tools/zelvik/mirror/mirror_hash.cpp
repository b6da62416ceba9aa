#include "mirror/mirror_hash.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <set>

#include "output/messages.h"
#include "output/text_escape.h"

namespace zelvik_tool {
namespace {

// The stream keeps about this many entries; a mirror that falls further
// behind compares the whole hash instead.
constexpr const char* kStreamLength = "10000";
// And the deletions of at most this many keys, the latest ones, so that a
// value written before a deletion cannot bring the key back.
constexpr const char* kDeletionsKept = "10000";
// The entries one read takes at most. Fewer than the stream keeps, so that a
// read which takes fewer reached the end without a gap.
constexpr int32_t kEntriesPerRead = 1000;
// The changes one script call takes at most, and about the bytes.
constexpr size_t kChangesPerCall = 500;
constexpr size_t kBytesPerCall = 4u << 20;

// KEYS: the hash, the stream, the deletions. ARGV: the mirror's id, the
// stream's length, the deletions kept, then for each change "set" KEY VALUE
// MS, "add" KEY VALUE MS (set where the hash lacks the key) or "del" KEY ""
// MS, MS the change's time. Returns for each change 1 when it was taken, 0
// for a value older than the key's deletion, and for an "add" of a key that
// the hash holds the value it holds.
constexpr const char* kSendScript = R"lua(
if redis.replicate_commands then redis.replicate_commands() end
local taken = {}
for i = 4, #ARGV, 4 do
  local key, value, at = ARGV[i + 1], ARGV[i + 2], tonumber(ARGV[i + 3])
  local deletedAt = redis.call('ZSCORE', KEYS[3], key)
  local changed = false
  if ARGV[i] ~= 'del' then
    local held = redis.call('HGET', KEYS[1], key)
    if deletedAt and tonumber(deletedAt) > at then
      taken[#taken + 1] = 0
    elseif held and ARGV[i] == 'add' then
      taken[#taken + 1] = held
    else
      if held ~= value then
        redis.call('HSET', KEYS[1], key, value)
        changed = true
      end
      if deletedAt then redis.call('ZREM', KEYS[3], key) end
      taken[#taken + 1] = 1
    end
  else
    if not deletedAt or tonumber(deletedAt) < at then redis.call('ZADD', KEYS[3], at, key) end
    changed = redis.call('HDEL', KEYS[1], key) == 1
    taken[#taken + 1] = 1
  end
  if changed then
    redis.call('XADD', KEYS[2], 'MAXLEN', '~', ARGV[2], '*', 'key', key, 'by', ARGV[1])
  end
end
local extra = redis.call('ZCARD', KEYS[3]) - tonumber(ARGV[3])
if extra > 0 then redis.call('ZREMRANGEBYRANK', KEYS[3], 0, extra - 1) end
return taken
)lua";

// KEYS: the hash, the stream. Returns the id of the stream's last entry
// ("0-0" for none) and the hash's fields and values.
constexpr const char* kSnapshotScript = R"lua(
local last = redis.call('XREVRANGE', KEYS[2], '+', '-', 'COUNT', 1)
local id = '0-0'
if #last > 0 then id = last[1][1] end
return {id, redis.call('HGETALL', KEYS[1])}
)lua";

bool isArray(const redisReply* reply) { return reply != nullptr && reply->type == REDIS_REPLY_ARRAY; }
bool isArray(const redisReply* reply, size_t size) { return isArray(reply) && reply->elements == size; }
bool isString(const redisReply* reply) { return reply != nullptr && reply->type == REDIS_REPLY_STRING; }
bool isInteger(const redisReply* reply, long long value) {
  return reply != nullptr && reply->type == REDIS_REPLY_INTEGER && reply->integer == value;
}

// [field, value, ...], as HGETALL gives a hash and XREAD an entry.
bool isFieldList(const redisReply* reply) {
  if (!isArray(reply) || reply->elements % 2 != 0) return false;
  return std::all_of(reply->element, reply->element + reply->elements, isString);
}

// The errors of a server that will answer again: loading its data after a
// restart, running a long script, a replica that lost its primary or that a
// failover made of the server.
bool passingError(std::string_view error) {
  for (const std::string_view code : {"LOADING", "BUSY", "MASTERDOWN", "TRYAGAIN", "READONLY"})
    if (error.rfind(code, 0) == 0 && (error.size() == code.size() || error[code.size()] == ' ')) return true;
  return false;
}

// A field of a stream entry's field list.
std::optional<std::string_view> entryField(const redisReply* fields, std::string_view name) {
  for (size_t i = 0; i + 1 < fields->elements; i += 2)
    if (replyText(fields->element[i]) == name) return replyText(fields->element[i + 1]);
  return std::nullopt;
}

std::optional<uint64_t> decimal(std::string_view text) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// Ends the link for a reply of another shape than `expected`; nothing for
// the caller to return.
std::nullopt_t malformed(RedisLink& link, const std::string& asked, const char* expected) {
  link.abandon(asked + ": Redis sent a reply of another shape than " + expected);
  return std::nullopt;
}

}  // namespace

std::optional<EntryId> EntryId::parse(std::string_view text) {
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::optional<uint64_t> ms = decimal(text.substr(0, dash)), sequence = decimal(text.substr(dash + 1));
  if (!ms || !sequence) return std::nullopt;
  return EntryId{std::string(text), {*ms, *sequence}};
}

bool MirrorHash::noteError(const redisReply* reply, const std::string& asked) {
  if (reply->type != REDIS_REPLY_ERROR) return false;
  passing_ = passingError(replyText(reply));
  problem_ = asked + ": Redis said " + escapeForTerminal(replyText(reply));
  return true;
}

MirrorHash::MirrorHash(std::string hash, std::string mirrorId)
    : hash_(std::move(hash)), stream_(hash_ + ":changes"), deleted_(hash_ + ":deleted"), mirrorId_(std::move(mirrorId)) {}

std::optional<HashSnapshot> MirrorHash::snapshot(RedisLink& link) {
  const Reply reply = link.command({"EVAL", kSnapshotScript, "2", hash_, stream_});
  if (link.broken()) return std::nullopt;
  const redisReply* r = reply.get();
  const std::string asked = "reading hash " + inQuotes(hash_);
  if (noteError(r, asked)) return std::nullopt;
  const std::optional<EntryId> last =
      isArray(r, 2) && isString(r->element[0]) ? EntryId::parse(replyText(r->element[0])) : std::nullopt;
  if (!last || !isFieldList(r->element[1]))
    return malformed(link, asked, "the id of the stream's last entry and the hash's fields and values");
  HashSnapshot snapshot;
  snapshot.lastEntry = *last;
  const redisReply* pairs = r->element[1];
  for (size_t i = 0; i < pairs->elements; i += 2)
    snapshot.pairs[std::string(replyText(pairs->element[i]))] = std::string(replyText(pairs->element[i + 1]));
  return snapshot;
}

std::optional<std::vector<Taken>> MirrorHash::send(RedisLink& link, const std::vector<Change>& changes) {
  std::vector<Taken> taken;
  const std::string asked = "changing hash " + inQuotes(hash_);
  for (size_t start = 0; start < changes.size();) {
    std::deque<std::string> times;  // the words view them: a deque keeps them in place as it grows
    std::vector<std::string_view> words = {"EVAL", kSendScript, "3", hash_, stream_, deleted_,
                                           mirrorId_, kStreamLength, kDeletionsKept};
    size_t end = start, bytes = 0;
    for (; end < changes.size() && end - start < kChangesPerCall && (bytes < kBytesPerCall || end == start); ++end) {
      const Change& change = changes[end];
      times.push_back(std::to_string(change.writtenMs));
      const char* verb = !change.value ? "del" : change.onlyIfMissing ? "add" : "set";
      words.insert(words.end(), {verb, change.key,
                                 change.value ? std::string_view(*change.value) : std::string_view(), times.back()});
      bytes += change.key.size() + (change.value ? change.value->size() : 0);
    }
    const Reply reply = link.command(words);
    if (link.broken()) return std::nullopt;
    const redisReply* r = reply.get();
    if (noteError(r, asked)) return std::nullopt;
    if (!isArray(r, end - start)) return malformed(link, asked, "one answer for each change");
    // 1 for a change taken; 0 for a value older than the key's deletion; for
    // an "add" of a key that the hash holds, its value. Anything else is no
    // answer of the script, and never read as one of these.
    for (size_t i = 0; i < r->elements; ++i) {
      const Change& change = changes[start + i];
      const redisReply* one = r->element[i];
      if (isInteger(one, 1)) {
        taken.push_back({Taken::How::yes, {}});
      } else if (change.value && isInteger(one, 0)) {
        taken.push_back({Taken::How::olderThanDeletion, {}});
      } else if (change.value && change.onlyIfMissing && isString(one)) {
        taken.push_back({Taken::How::hashHolds, std::string(replyText(one))});
      } else {
        return malformed(link, asked, "a 1, a 0 or the hash's value for each change");
      }
    }
    start = end;
  }
  return taken;
}

bool MirrorHash::askChanges(RedisLink& link, const EntryId& lastEntry, int32_t waitMs) {
  const std::string count = std::to_string(kEntriesPerRead), wait = std::to_string(waitMs);
  return link.sendOnly({"XREAD", "COUNT", count, "BLOCK", wait, "STREAMS", stream_, lastEntry.text}, waitMs);
}

std::optional<ChangedKeys> MirrorHash::changesIn(RedisLink& link, const redisReply* r, const EntryId& lastEntry) {
  ChangedKeys changed;
  changed.lastEntry = lastEntry;
  if (r->type == REDIS_REPLY_NIL) return changed;  // nothing came while it waited
  const std::string asked = "reading stream " + inQuotes(stream_);
  if (noteError(r, asked)) return std::nullopt;
  constexpr const char* kEntries = "the stream's name and its entries, each an id and a list of fields";
  if (!isArray(r, 1) || !isArray(r->element[0], 2) || !isString(r->element[0]->element[0]) ||
      replyText(r->element[0]->element[0]) != stream_ || !isArray(r->element[0]->element[1]))
    return malformed(link, asked, kEntries);
  const redisReply* entries = r->element[0]->element[1];
  std::set<std::string_view> listed;
  for (size_t i = 0; i < entries->elements; ++i) {
    const redisReply* entry = entries->element[i];
    const std::optional<EntryId> id =
        isArray(entry, 2) && isString(entry->element[0]) ? EntryId::parse(replyText(entry->element[0])) : std::nullopt;
    if (!id || !isFieldList(entry->element[1])) return malformed(link, asked, kEntries);
    changed.lastEntry = *id;
    // An entry without a key is no mirror's: there is nothing to follow.
    const std::optional<std::string_view> key = entryField(entry->element[1], "key");
    if (!key || entryField(entry->element[1], "by") == mirrorId_) continue;
    if (listed.insert(*key).second) changed.keys.emplace_back(*key);
  }
  changed.mayHaveMissed = entries->elements >= static_cast<size_t>(kEntriesPerRead);
  return changed;
}

std::optional<std::vector<std::optional<std::string>>> MirrorHash::values(RedisLink& link,
                                                                          const std::vector<std::string>& keys) {
  std::vector<std::optional<std::string>> values;
  if (keys.empty()) return values;
  std::vector<std::string_view> words = {"HMGET", hash_};
  words.insert(words.end(), keys.begin(), keys.end());
  const Reply reply = link.command(words);
  if (link.broken()) return std::nullopt;
  const redisReply* r = reply.get();
  const std::string asked = "reading hash " + inQuotes(hash_);
  if (noteError(r, asked)) return std::nullopt;
  const auto valueOrNone = [](const redisReply* value) { return isString(value) || value->type == REDIS_REPLY_NIL; };
  if (!isArray(r, keys.size()) || !std::all_of(r->element, r->element + r->elements, valueOrNone))
    return malformed(link, asked, "a value or none for each key");
  for (size_t i = 0; i < r->elements; ++i) {
    const redisReply* value = r->element[i];
    values.push_back(isString(value) ? std::optional<std::string>(replyText(value)) : std::nullopt);
  }
  return values;
}

}  // namespace zelvik_tool
