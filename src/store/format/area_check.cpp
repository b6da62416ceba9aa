/*
 * Walks a channel's bytes once, turns each broken rule into a problem that shows its numbers, and
 * measures the leading part that a repair can keep. checkArea runs an AreaWalk that fills one
 * AreaCheck; the header must be read first, since the walk over the records needs usedEnd_ and
 * compares what it counts with the stored words. An entry's text is looked at only after
 * trustedLengths has accepted its header, and report both lists a problem and fixes the cut at the
 * first damaged record. describeCheck works from the finished result alone.
 */
#include "store/format/area_check.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/counted.h"

namespace zelvik {

namespace {

// Two overloads make a bare 32-bit argument ambiguous, so callers widen it in braces first, which
// also keeps a negative recordCount printed as negative.
std::string number(uint64_t value) { return std::to_string(value); }
std::string number(int64_t value) { return std::to_string(value); }

std::string recordPlace(int32_t position, uint64_t offset) {
  return "record " + number(int64_t{position}) + " at offset " + number(offset);
}

// One walk over the bytes, collecting what it finds into `check`.
class AreaWalk {
 public:
  AreaWalk(RecordArea area, AreaCheck& check) : area_(area), check_(check), first_(firstRecordOf(area)) {
    check_.regionSize = area.regionSize;
    check_.format = area.format;
  }

  void run() {
    // Returns before any header word is loaded, so the stored fields keep their zeros. A region of
    // exactly first_ bytes passes and can hold an empty area.
    if (area_.regionSize < first_) {
      report(AreaProblemKind::RegionTooSmall, -1, 0,
             "the region of " + number(uint64_t{area_.regionSize}) + " bytes cannot hold the " +
                 number(uint64_t{first_}) + "-byte area header");
      return;
    }
    readHeader();
    walkRecords();
  }

 private:
  // A position of -1 marks a header problem, which never sets the cut. The cut is taken even when
  // the list is full, and only once. With first_ at 8, whole records of 24 and 28 bytes and damage
  // in the third, the offset is 60, so wholeRecords is 2 and wholeBytes 52.
  void report(AreaProblemKind kind, int32_t position, uint64_t offset, std::string text) {
    if (check_.problems.size() < AreaCheck::kListedProblems) {
      check_.problems.push_back({kind, position, static_cast<uint32_t>(offset), std::move(text)});
    } else {
      ++check_.unlistedProblems;
    }
    // A key that repeats cuts nothing: its records are whole, and the repair
    // keeps the newest.
    if (position >= 0 && kind != AreaProblemKind::DuplicateKey && !cutFound_) {
      cutFound_ = true;
      check_.wholeRecords = position;
      check_.wholeBytes = static_cast<uint32_t>(offset - first_);
      check_.wholeFreedBytes = freed_;
      check_.wholeFirstHole = firstHole_;
    }
  }

  void readHeader() {
    const UsedArea used = readUsedArea(area_);
    check_.usedBytes = used.words.usedBytes;
    check_.recordCount = used.words.recordCount;
    check_.freedBytes = used.words.freedBytes;
    check_.passHole = used.words.passHole;
    check_.restartHole = used.words.restartHole;
    check_.spaceForPairs = spaceForPairs(area_, used);
    const uint64_t room = roomOf(area_);
    // The negative case has to come first: cast to uint64_t, -1 would be a huge number and be
    // reported as running past the region.
    if (check_.usedBytes < 0) {
      report(AreaProblemKind::UsedBytesNegative, -1, layout::kUsedBytes,
             "usedBytes is " + number(int64_t{check_.usedBytes}) + ", below 0");
    } else if (static_cast<uint64_t>(check_.usedBytes) > room) {
      report(AreaProblemKind::UsedBytesPastRegion, -1, layout::kUsedBytes,
             "usedBytes " + number(int64_t{check_.usedBytes}) + " carries the used area past the end of the region (" +
                 number(uint64_t{area_.regionSize}) + " bytes, room for " + number(room) + ")");
    }
    if (check_.recordCount < 0) {
      report(AreaProblemKind::RecordCountNegative, -1, layout::kRecordCount,
             "recordCount is " + number(int64_t{check_.recordCount}) + ", below 0");
    }
    // Past here the walk keeps to the used area as every reader does: an
    // empty one for a negative usedBytes, one that ends with the region for
    // a usedBytes beyond it.
    usedEnd_ = used.end;
  }

  // `offset` stands at the start of an entry on each turn, while `position` counts records only: a
  // hole moves the first and not the second.
  void walkRecords() {
    uint32_t offset = first_;
    int32_t position = 0;
    while (offset < usedEnd_) {
      const std::optional<RecordLengths> lengths = trustedLengths(position, offset);
      if (!lengths) break;
      if (area_.format == AreaFormat::spaced && isHole(area_.base + offset, *lengths)) {
        // 0 can mean "no hole yet" because the area header lies in front of the first entry.
        if (firstHole_ == 0) firstHole_ = offset;
        passHoleFound_ = passHoleFound_ || offset == check_.passHole;
        freed_ += static_cast<uint32_t>(lengths->recordSize());
      } else {
        checkContents(position, offset, *lengths);
        ++position;
      }
      // The cast loses nothing: trustedLengths has checked that offset plus size stays within
      // usedEnd_, a 32-bit value.
      offset += static_cast<uint32_t>(lengths->recordSize());
    }
    // Leaving the loop early has always set the cut, so here the walk ended exactly at usedEnd_
    // and everything walked is whole.
    if (!cutFound_) {
      check_.wholeRecords = position;
      check_.wholeBytes = offset - first_;
      check_.wholeFreedBytes = freed_;
      check_.wholeFirstHole = firstHole_;
    }
    // This also runs after an early stop: with recordCount 10 and an untrusted header at position
    // 4, the count is reported as disagreeing with 4 records. A negative count has been reported
    // already.
    if (position != check_.recordCount && check_.recordCount >= 0) {
      report(AreaProblemKind::CountDisagrees, -1, layout::kRecordCount,
             "recordCount " + number(int64_t{check_.recordCount}) + " disagrees with the " +
                 counted(position, "record") + (position == 1 ? " that covers" : " that cover") + " the used area");
    }
    // restartHole names the first hole unless it is 0, when passHole does. Holes of 40 bytes at
    // offset 100 and 24 at 300 agree with freedBytes 64, restartHole 100 and passHole 300; with
    // restartHole 0 the first hole would be expected at 300.
    const uint32_t namedFirst = check_.restartHole != 0 ? check_.restartHole : check_.passHole;
    const bool holesAgree = freed_ == check_.freedBytes && firstHole_ == namedFirst &&
                            (freed_ == 0 ? check_.passHole == 0 : passHoleFound_);
    // Holes behind an early stop were not seen, so the totals are compared only when the walk
    // reached the end.
    if (offset == usedEnd_ && !holesAgree) {
      report(AreaProblemKind::HolesDisagree, -1, layout::kFreedBytes,
             "freedBytes " + number(uint64_t{check_.freedBytes}) + ", passHole " + number(uint64_t{check_.passHole}) +
                 " and restartHole " + number(uint64_t{check_.restartHole}) + " disagree with the holes found: " +
                 counted(freed_, "byte") + ", the first at offset " + number(uint64_t{firstHole_}));
    }
  }

  // The lengths of the record at `offset` when its header can be trusted to
  // lead to the next record, else nothing (the problem reported).
  std::optional<RecordLengths> trustedLengths(int32_t position, uint32_t offset) {
    const uint8_t* record = area_.base + offset;
    // The subtraction cannot wrap, since the loop calls this only while offset is below usedEnd_.
    if (usedEnd_ - offset < layout::kKeyBytes) {
      report(AreaProblemKind::HeaderCutShort, position, offset,
             recordPlace(position, offset) + ": only " + number(uint64_t{usedEnd_ - offset}) +
                 " bytes are left before the end of the used area, too few for a 16-byte header");
      return std::nullopt;
    }
    // The header's four words, each read once: the live bytes may change
    // under a check made without the lock.
    const uint32_t checkProduct = loadU32(record + layout::kCheckProduct);
    const uint32_t checkSum = loadU32(record + layout::kCheckSum);
    const RecordLengths lengths = loadLengths(record);
    const std::string lengthsText =
        "key length " + number(uint64_t{lengths.key}) + " and value length " + number(uint64_t{lengths.value});
    const bool hole = area_.format == AreaFormat::spaced && isHole(record, lengths);
    // A record with key length 3 and value length 5 needs check words 15 and 8; a hole needs only
    // its checkSum to equal its value length. A header of zeros passes as an empty record, so
    // zeroed bytes show up later as repeated empty keys.
    if (hole ? checkSum != lengths.value
             : checkProduct != lengths.key * lengths.value || checkSum != lengths.key + lengths.value) {
      report(AreaProblemKind::CheckWordsDisagree, position, offset,
             recordPlace(position, offset) + ": check words " + number(uint64_t{checkProduct}) + " and " +
                 number(uint64_t{checkSum}) + " disagree with " + lengthsText + " (expected " +
                 number(uint64_t{lengths.key * lengths.value}) + " and " + number(uint64_t{lengths.key + lengths.value}) +
                 ")");
      return std::nullopt;
    }
    // Added in 64 bits: in 32 bits, huge lengths could wrap round to a small offset and pass.
    if (uint64_t{offset} + lengths.recordSize() > usedEnd_) {
      report(AreaProblemKind::RecordPastUsedEnd, position, offset,
             recordPlace(position, offset) + ": " + lengthsText + " carry it to offset " +
                 number(offset + lengths.recordSize()) + ", past the end of the used area at offset " +
                 number(uint64_t{usedEnd_}));
      return std::nullopt;
    }
    return lengths;
  }

  void checkContents(int32_t position, uint32_t offset, RecordLengths lengths) {
    const uint8_t* record = area_.base + offset;
    const uint8_t* key = record + layout::kKeyBytes;
    // Both texts are checked before the key is looked up, so that a zero byte here sets the cut
    // first. Otherwise an earlier record of the same key would be counted as dropped although its
    // newer one is cut away.
    reportZeroByte(position, offset, "key", key, lengths.key);
    reportZeroByte(position, offset, "value", record + lengths.valueOffset(), lengths.value);

    const std::string_view keyText(reinterpret_cast<const char*>(key), lengths.key);
    const auto size = static_cast<uint32_t>(lengths.recordSize());
    // try_emplace leaves an existing entry as it is, so `earlier` still describes the previous
    // record of this key.
    const auto [earlier, isNew] = newestByKey_.try_emplace(keyText, StoredAt{position, size, offset});
    if (isNew) return;
    report(AreaProblemKind::DuplicateKey, position, offset,
           recordPlace(position, offset) + ": its key (" + number(uint64_t{lengths.key}) +
               " bytes) is the key of record " + number(int64_t{earlier->second.position}) + " again");
    // A repair keeps this record and drops the earlier, unless it cuts here.
    if (!cutFound_) {
      ++check_.olderRecords;
      check_.olderBytes += earlier->second.size;
      check_.olderOffsets.push_back(earlier->second.offset);
    }
    // Each repeat is measured against the latest record before it: a key at positions 1, 4 and 7
    // drops 1 and then 4, and keeps 7. If the cut falls at 5, only 1 is dropped.
    earlier->second = {position, size, offset};
  }

  void reportZeroByte(int32_t position, uint64_t offset, const char* what, const uint8_t* text, uint32_t length) {
    const void* zero = std::memchr(text, 0, length);
    if (zero == nullptr) return;
    // Counted from the start of the region, not of the text.
    const uint64_t at = static_cast<const uint8_t*>(zero) - area_.base;
    report(AreaProblemKind::ZeroByteInText, position, offset,
           recordPlace(position, offset) + ": its " + what + " holds a zero byte at offset " + number(at) +
               ", which no stored text can");
  }

  const RecordArea area_;
  AreaCheck& check_;
  const uint32_t first_;
  uint32_t usedEnd_ = 0;  // where the used area ends, inside the region
  bool cutFound_ = false;
  uint32_t freed_ = 0;      // the bytes of the holes walked so far
  uint32_t firstHole_ = 0;  // and where the first of them lies
  bool passHoleFound_ = false;
  // Where the newest record of each key lies, and its size.
  struct StoredAt {
    int32_t position;
    uint32_t size;
    uint32_t offset;
  };
  // The keys are views into the area's own bytes, so the region has to stay mapped as long as the
  // walk lives.
  std::unordered_map<std::string_view, StoredAt> newestByKey_;
};

}  // namespace

AreaCheck checkArea(RecordArea area) {
  AreaCheck check;
  AreaWalk(area, check).run();
  return check;
}

std::string describeCheck(const AreaCheck& check) {
  std::string text = check.whole() ? "whole: " : "damaged: ";
  text += counted(check.recordCount, "record") + " in " + counted(check.usedBytes, "used byte") +
          " of a region of " + number(uint64_t{check.regionSize}) + " bytes";
  if (check.freedBytes > 0) text += ", " + number(uint64_t{check.freedBytes}) + " of them in holes";
  if (!check.whole()) {
    text += "; " + counted(static_cast<int64_t>(check.problems.size() + check.unlistedProblems), "problem") +
            "; " + counted(check.wholeRecords, "whole record") + " (" + counted(check.wholeBytes, "byte") + ")";
    if (check.olderRecords == 0) {
      text += " for a repair to keep";
    } else {
      // Cannot go below 0: older records are counted only before the cut, so they are among the
      // whole ones. 10 whole with 2 older leaves 8.
      text += ", of which a repair keeps " + number(int64_t{check.wholeRecords - check.olderRecords}) + " (" +
              counted(check.wholeBytes - check.olderBytes, "byte") + "), the newest record of each key";
    }
  }
  text += "\n";
  for (const AreaProblem& problem : check.problems) text += "  " + problem.text + "\n";
  if (check.unlistedProblems > 0) text += "  and " + counted(check.unlistedProblems, "more problem") + "\n";
  return text;
}

}  // namespace zelvik
