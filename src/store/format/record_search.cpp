#include "store/format/record_search.h"

#include <cstddef>
#include <cstring>

namespace zelvik {
namespace {

// How long the searched key is, as far as the test of a record's key cares:
// an empty key matches on its length alone (and must not take a hole, which
// has an empty key too), a key of 8 bytes or more is screened by its first
// eight bytes held as one word, a shorter key by its first byte. Most records
// whose key length fits differ from the key right there and are passed over
// without a call of memcmp.
enum class KeyKind { Empty, Short, Long };
constexpr size_t kHeadBytes = sizeof(uint64_t);

KeyKind kindOf(std::string_view key) {
  if (key.empty()) return KeyKind::Empty;
  return key.size() < kHeadBytes ? KeyKind::Short : KeyKind::Long;
}

// Only a record whose key length fits has its key bytes read, so a search
// touches little more than the headers it passes. `head` holds the key's
// first eight bytes when it has that many. A hole's empty key fits no key
// but the empty one.
template <KeyMatch Match, KeyKind Kind>
bool keyMatches(const AreaEntry& entry, std::string_view key, uint64_t head) {
  const RecordLengths lengths = entry.lengths;
  const bool lengthFits = Match == KeyMatch::Exact ? lengths.key == key.size() : lengths.key >= key.size();
  if constexpr (Kind == KeyKind::Empty) {
    return lengthFits && !entry.hole;
  } else {
    if (!lengthFits) return false;
    const uint8_t* keyBytes = entry.bytes + layout::kKeyBytes;
    if constexpr (Kind == KeyKind::Short) {
      return keyBytes[0] == static_cast<uint8_t>(key[0]) && std::memcmp(keyBytes, key.data(), key.size()) == 0;
    } else {
      uint64_t recordHead;
      std::memcpy(&recordHead, keyBytes, kHeadBytes);
      if (recordHead != head) return false;
      // A key of up to 16 bytes is covered by its head and its last eight
      // bytes (the two words overlap for a shorter one), compared inline; only
      // a longer key calls memcmp on what lies between.
      const size_t tailAt = key.size() - kHeadBytes;
      uint64_t recordTail;
      uint64_t keyTail;
      std::memcpy(&recordTail, keyBytes + tailAt, kHeadBytes);
      std::memcpy(&keyTail, key.data() + tailAt, kHeadBytes);
      if (recordTail != keyTail) return false;
      return tailAt <= kHeadBytes || std::memcmp(keyBytes + kHeadBytes, key.data() + kHeadBytes, tailAt - kHeadBytes) == 0;
    }
  }
}

// Whether only holes follow where the walk stands, up to the end of the
// used area: the records counted, the area was walked whole.
bool holesToTheEnd(RecordWalk walk) {
  std::optional<AreaEntry> entry;
  while ((entry = walk.next()) && entry->hole) {
  }
  return !entry && walk.reachedEnd();
}

// Inlined into each search loop, so that a search that wants no output (an
// exists) or only the address pays for no call and no tests of its own.
[[gnu::always_inline]] inline FindResult reportFound(const AreaEntry& entry, uint32_t position,
                                                     const FindOutputs& outputs) {
  if (outputs.address != nullptr) *outputs.address = entry.bytes;
  if (outputs.lengths != nullptr) *outputs.lengths = entry.lengths;
  if (outputs.position != nullptr) *outputs.position = static_cast<int32_t>(position);
  if (outputs.stamp != nullptr) *outputs.stamp = loadStamp(entry.bytes, entry.lengths);
  return FindResult::Found;
}

// The search loop, made once for each match mode and kind of key so that it
// carries no test that comes out the same for every record.
template <KeyMatch Match, KeyKind Kind>
FindResult scanRecords(RecordArea area, const UsedArea& used, std::string_view key, const FindOutputs& outputs,
                       uint32_t from) {
  uint64_t head = 0;
  if constexpr (Kind == KeyKind::Long) std::memcpy(&head, key.data(), kHeadBytes);
  RecordWalk walk(area, from, used.end);
  const auto count = static_cast<uint32_t>(used.words.recordCount);
  uint32_t position = 0;
  // No more records than recordCount are searched: what lies behind them is
  // no record a writer made.
  while (position < count) {
    const std::optional<AreaEntry> entry = walk.next();
    if (!entry) break;
    if (keyMatches<Match, Kind>(*entry, key, head)) return reportFound(*entry, position, outputs);
    position += entry->hole ? 0 : 1;
  }
  if (outputs.walkedWholeArea != nullptr) {
    *outputs.walkedWholeArea = used.plausible && (from != firstRecordOf(area) || position == count) &&
                               (walk.reachedEnd() || holesToTheEnd(walk));
  }
  return FindResult::NotFound;
}

template <KeyMatch Match>
FindResult scanFor(RecordArea area, const UsedArea& used, std::string_view key, const FindOutputs& outputs,
                   uint32_t from) {
  switch (kindOf(key)) {
    case KeyKind::Empty: return scanRecords<Match, KeyKind::Empty>(area, used, key, outputs, from);
    case KeyKind::Short: return scanRecords<Match, KeyKind::Short>(area, used, key, outputs, from);
    case KeyKind::Long: break;
  }
  return scanRecords<Match, KeyKind::Long>(area, used, key, outputs, from);
}

}  // namespace

FindResult findRecord(RecordArea area, const UsedArea& used, std::string_view key, KeyMatch match,
                      const FindOutputs& outputs, uint32_t from) {
  if (from == 0) from = firstRecordOf(area);
  return match == KeyMatch::Exact ? scanFor<KeyMatch::Exact>(area, used, key, outputs, from)
                                  : scanFor<KeyMatch::Prefix>(area, used, key, outputs, from);
}

FindResult findRecord(RecordArea area, std::string_view key, KeyMatch match, const FindOutputs& outputs) {
  return findRecord(area, readUsedArea(area), key, match, outputs);
}

}  // namespace zelvik
