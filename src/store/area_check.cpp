/*
 * Walks a record area from its first record to the end of the used area, lists what is wrong, and
 * can cut the area back to its whole records. AreaWalk reads the header words first, since they
 * bound the walk, then steps from record to record by their lengths and fills an AreaCheck through
 * report. The repair works from that AreaCheck: it zeroes what lies past the cut, stores the two
 * header words, and only then drops older records of repeated keys through the journal. The
 * describe functions turn both results into text.
 */
#include "store/area_check.h"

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

// With only 64-bit overloads, a 32-bit argument would be ambiguous, so callers widen it by its own
// signedness first.
std::string number(uint64_t value) { return std::to_string(value); }
std::string number(int64_t value) { return std::to_string(value); }

std::string recordPlace(int32_t position, uint64_t offset) {
  return "record " + number(int64_t{position}) + " at offset " + number(offset);
}

// One walk over the bytes, collecting what it finds into `check`.
class AreaWalk {
 public:
  AreaWalk(RecordArea area, AreaCheck& check) : area_(area), check_(check) { check_.regionSize = area.regionSize; }

  // A region shorter than the area header ends the check before a header word is read, since those
  // words would not lie wholly inside it.
  void run() {
    if (area_.regionSize < layout::kFirstRecord) {
      report(AreaProblemKind::RegionTooSmall, -1, 0,
             "the region of " + number(uint64_t{area_.regionSize}) + " bytes cannot hold the 8-byte area header");
      return;
    }
    readHeader();
    walkRecords();
  }

 private:
  // Header problems come with position -1 and so set no cut. A full list drops only the text: the
  // problem is still counted and can still set the cut, so a repair does not depend on how many
  // problems are listed.
  void report(AreaProblemKind kind, int32_t position, uint64_t offset, std::string text) {
    if (check_.problems.size() < AreaCheck::kListedProblems) {
      check_.problems.push_back({kind, position, static_cast<uint32_t>(offset), std::move(text)});
    } else {
      ++check_.unlistedProblems;
    }
    // A key that repeats cuts nothing: its records are whole, and the repair
    // keeps the newest.
    if (position >= 0 && kind != AreaProblemKind::DuplicateKey && !cutFound_) {
      // Only the first such problem sets the cut, as all that a repair keeps must lie before it. A
      // bad record at position 2 and offset 100 gives 2 whole records and 100 - 8 = 92 whole
      // bytes.
      cutFound_ = true;
      check_.wholeRecords = position;
      check_.wholeBytes = static_cast<uint32_t>(offset - layout::kFirstRecord);
    }
  }

  void readHeader() {
    const UsedArea used = readUsedArea(area_);
    check_.usedBytes = used.words.usedBytes;
    check_.recordCount = used.words.recordCount;
    // Cannot wrap, because run has turned away shorter regions. A region of 1024 bytes has room
    // for 1016, so a usedBytes of 1016 passes and 1017 is reported.
    const uint64_t room = area_.regionSize - layout::kFirstRecord;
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

  void walkRecords() {
    uint32_t offset = layout::kFirstRecord;
    int32_t position = 0;
    while (offset < usedEnd_) {
      // Leaving here skips the count comparison: without lengths the next record cannot be found,
      // so position is no full count.
      const std::optional<RecordLengths> lengths = trustedLengths(position, offset);
      if (!lengths) return;
      checkContents(position, offset, *lengths);
      // trustedLengths has checked that the record ends within the used area, so the cast loses
      // nothing and offset never passes usedEnd_.
      offset += static_cast<uint32_t>(lengths->recordSize());
      ++position;
    }
    if (!cutFound_) {
      check_.wholeRecords = position;
      check_.wholeBytes = offset - layout::kFirstRecord;
    }
    // A zero byte in a text sets the cut but does not stop the walk, so position also counts the
    // records behind it. A negative recordCount was already reported by readHeader.
    if (position != check_.recordCount && check_.recordCount >= 0) {
      report(AreaProblemKind::CountDisagrees, -1, layout::kRecordCount,
             "recordCount " + number(int64_t{check_.recordCount}) + " disagrees with the " +
                 counted(position, "record") + (position == 1 ? " that covers" : " that cover") + " the used area");
    }
  }

  // The lengths of the record at `offset` when its header can be trusted to
  // lead to the next record, else nothing (the problem reported).
  std::optional<RecordLengths> trustedLengths(int32_t position, uint32_t offset) {
    const uint8_t* record = area_.base + offset;
    // The loop in walkRecords guarantees offset < usedEnd_, so the subtraction cannot wrap. The
    // test must come before the header words are loaded, to keep those loads inside the used area.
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
    // A key of 3 bytes and a value of 5 need the check words 15 and 8. Lengths of 1 and 15 would
    // give the same product, but their sum of 16 tells them apart.
    if (checkProduct != lengths.key * lengths.value || checkSum != lengths.key + lengths.value) {
      report(AreaProblemKind::CheckWordsDisagree, position, offset,
             recordPlace(position, offset) + ": check words " + number(uint64_t{checkProduct}) + " and " +
                 number(uint64_t{checkSum}) + " disagree with " + lengthsText + " (expected " +
                 number(uint64_t{lengths.key * lengths.value}) + " and " + number(uint64_t{lengths.key + lengths.value}) +
                 ")");
      return std::nullopt;
    }
    // The offset is widened first, so that the sum cannot wrap round to an offset that seems to
    // fit. A record ending exactly at the used end passes.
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
    // Zero bytes are looked for before the key is looked up: one in this record sets the cut, and
    // the test of cutFound_ below then keeps the earlier record from being counted as older.
    reportZeroByte(position, offset, "key", key, lengths.key);
    reportZeroByte(position, offset, "value", record + lengths.valueOffset(), lengths.value);

    const std::string_view keyText(reinterpret_cast<const char*>(key), lengths.key);
    const auto size = static_cast<uint32_t>(lengths.recordSize());
    const auto [earlier, isNew] = newestByKey_.try_emplace(keyText, StoredAt{position, size});
    if (isNew) return;
    report(AreaProblemKind::DuplicateKey, position, offset,
           recordPlace(position, offset) + ": its key (" + number(uint64_t{lengths.key}) +
               " bytes) is the key of record " + number(int64_t{earlier->second.position}) + " again");
    // A repair keeps this record and drops the earlier, unless it cuts here.
    if (!cutFound_) {
      // One key stored in sizes 40, 50 and 60 gives 2 older records of 40 + 50 = 90 bytes.
      ++check_.olderRecords;
      check_.olderBytes += earlier->second.size;
    }
    earlier->second = {position, size};
  }

  void reportZeroByte(int32_t position, uint64_t offset, const char* what, const uint8_t* text, uint32_t length) {
    // An empty text has no zero byte to find. The message gives the byte's offset in the area,
    // while report gets the record's offset, where the cut belongs.
    const void* zero = std::memchr(text, 0, length);
    if (zero == nullptr) return;
    const uint64_t at = static_cast<const uint8_t*>(zero) - area_.base;
    report(AreaProblemKind::ZeroByteInText, position, offset,
           recordPlace(position, offset) + ": its " + what + " holds a zero byte at offset " + number(at) +
               ", which no stored text can");
  }

  const RecordArea area_;
  AreaCheck& check_;
  uint32_t usedEnd_ = 0;  // where the used area ends, inside the region
  bool cutFound_ = false;
  // Where the newest record of each key lies, and its size.
  struct StoredAt {
    int32_t position;
    uint32_t size;
  };
  // The keys are views into the area's own bytes, so these must stay mapped and unchanged while
  // the walk lasts.
  std::unordered_map<std::string_view, StoredAt> newestByKey_;
};

// The records of an area that a walk reaches whole from the start.
struct WalkedRecord {
  uint32_t offset;
  uint32_t size;
  std::string_view key;
};

// Stops at recordCount or at the first record that is not whole. The keys point into the area and
// hold only until its records are moved.
std::vector<WalkedRecord> wholeRecordsOf(RecordArea area, const UsedArea& used) {
  std::vector<WalkedRecord> records;
  uint32_t offset = layout::kFirstRecord;
  for (int32_t position = 0; position < used.words.recordCount; ++position) {
    const std::optional<RecordLengths> lengths = wholeRecordAt(area, offset, used.end);
    if (!lengths) break;
    const auto size = static_cast<uint32_t>(lengths->recordSize());
    records.push_back({offset, size, {reinterpret_cast<const char*>(area.base + offset + layout::kKeyBytes), lengths->key}});
    offset += size;
  }
  return records;
}

// Drops every record of the area whose key a later record holds again, as
// one change through the journal: the records kept behind the first dropped
// one move down over it, in order, and the tail they free is cleared.
void dropOlderRecords(RecordArea area, Journal journal) {
  const UsedArea used = readUsedArea(area);
  const std::vector<WalkedRecord> records = wholeRecordsOf(area, used);
  std::unordered_map<std::string_view, size_t> newest;
  // Later positions overwrite earlier ones, which leaves the last record of each key.
  for (size_t at = 0; at < records.size(); ++at) newest[records[at].key] = at;
  const auto kept = [&](size_t at) { return newest[records[at].key] == at; };

  size_t first = 0;
  while (first < records.size() && kept(first)) ++first;
  if (first == records.size()) return;
  // The kept records behind the first dropped one, as runs of neighbours.
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  // Take A at 8 (40 bytes), B at 48 (30), A again at 78 (50) and C at 128 (20). The first A goes,
  // the other three join into one run from 48 to 148, newEnd becomes 8 + 100 = 108 with a count of
  // 3, and the 40 bytes from 108 are the freed tail.
  uint32_t newEnd = records[first].offset;
  int32_t count = static_cast<int32_t>(first);
  for (size_t at = first + 1; at < records.size(); ++at) {
    if (!kept(at)) continue;
    const WalkedRecord& record = records[at];
    if (!runs.empty() && runs.back().second == record.offset) {
      runs.back().second += record.size;
    } else {
      runs.emplace_back(record.offset, record.offset + record.size);
    }
    newEnd += record.size;
    ++count;
  }
  const AreaCounts after{static_cast<int32_t>(newEnd - layout::kFirstRecord), count};
  makeChange(
      area, journal, used.words, records[first].offset, {newEnd, used.end - newEnd}, after,
      [&](ImageWriter& image) {
        for (const auto& [from, to] : runs) image.moved(from, to);
      },
      [] {});
}

}  // namespace

AreaCheck checkArea(RecordArea area) {
  AreaCheck check;
  AreaWalk(area, check).run();
  return check;
}

AreaRepair repairArea(RecordArea area, Journal journal) {
  AreaRepair repair;
  repair.found = checkArea(area);
  const AreaCheck& found = repair.found;
  // A region too small for the header has no place for the two words, so it is left alone and
  // changed stays false.
  if (found.whole() || area.regionSize < layout::kFirstRecord) return repair;

  const uint64_t room = area.regionSize - layout::kFirstRecord;
  // With room for 1016 bytes, a usedBytes of 5000 counts as 1016; if 300 bytes are whole, 716 are
  // zeroed. A negative usedBytes counts as 0 and zeroes nothing.
  const uint64_t oldUsed = std::min<uint64_t>(std::max(found.usedBytes, 0), room);
  if (oldUsed > found.wholeBytes) {
    repair.zeroedBytes = static_cast<uint32_t>(oldUsed - found.wholeBytes);
    std::memset(area.base + layout::kFirstRecord + found.wholeBytes, 0, repair.zeroedBytes);
  }
  storeUsedBytes(area.base, static_cast<int32_t>(found.wholeBytes));
  storeRecordCount(area.base, found.wholeRecords);
  // dropOlderRecords reads the header words again, so the cut must be stored before it runs.
  if (found.olderRecords > 0) dropOlderRecords(area, journal);
  repair.changed = true;
  return repair;
}

std::string describeCheck(const AreaCheck& check) {
  std::string text = check.whole() ? "whole: " : "damaged: ";
  text += counted(check.recordCount, "record") + " in " + counted(check.usedBytes, "used byte") +
          " of a region of " + number(uint64_t{check.regionSize}) + " bytes";
  if (!check.whole()) {
    text += "; " + counted(static_cast<int64_t>(check.problems.size() + check.unlistedProblems), "problem") +
            "; " + counted(check.wholeRecords, "whole record") + " (" + counted(check.wholeBytes, "byte") + ")";
    if (check.olderRecords == 0) {
      text += " for a repair to keep";
    } else {
      // With 8 whole records of 400 bytes, 2 of them older with 90 bytes, this says 6 and 310.
      text += ", of which a repair keeps " + number(int64_t{check.wholeRecords - check.olderRecords}) + " (" +
              counted(check.wholeBytes - check.olderBytes, "byte") + "), the newest record of each key";
    }
  }
  text += "\n";
  for (const AreaProblem& problem : check.problems) text += "  " + problem.text + "\n";
  if (check.unlistedProblems > 0) text += "  and " + counted(check.unlistedProblems, "more problem") + "\n";
  return text;
}

std::string describeRepair(const AreaRepair& repair) {
  if (!repair.changed) return "nothing to repair\n";
  const AreaCheck& found = repair.found;
  // Both byte counts are widened to signed 64 bits, so a negative usedBytes cannot compare equal
  // to a large unsigned wholeBytes.
  const bool cut = found.wholeRecords != found.recordCount ||
                   int64_t{found.wholeBytes} != int64_t{found.usedBytes} || repair.zeroedBytes != 0;
  std::string text;
  if (cut || found.olderRecords == 0) {
    text = "cut back to the whole records: recordCount " + number(int64_t{found.recordCount}) + " -> " +
           number(int64_t{found.wholeRecords}) + ", usedBytes " + number(int64_t{found.usedBytes}) + " -> " +
           number(uint64_t{found.wholeBytes}) + "; " + number(uint64_t{repair.zeroedBytes}) +
           " bytes past the cut zeroed\n";
  }
  // These figures start where the cut ended: a recordCount of 10 with 8 whole records and 2 older
  // ones reads 10 -> 8 above and 8 -> 6 here.
  if (found.olderRecords > 0) {
    text += "dropped " + counted(found.olderRecords, "older record") + " of keys stored again, keeping the newest: " +
            "recordCount " + number(int64_t{found.wholeRecords}) + " -> " +
            number(int64_t{found.wholeRecords - found.olderRecords}) + ", usedBytes " +
            number(uint64_t{found.wholeBytes}) + " -> " + number(uint64_t{found.wholeBytes - found.olderBytes}) + "\n";
  }
  return text;
}

}  // namespace zelvik
