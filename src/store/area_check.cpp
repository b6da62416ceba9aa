#include "store/area_check.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "util/little_endian.h"

namespace zelvik {

namespace {

std::string number(uint64_t value) { return std::to_string(value); }
std::string number(int64_t value) { return std::to_string(value); }

std::string recordPlace(int32_t position, uint64_t offset) {
  return "record " + number(int64_t{position}) + " at offset " + number(offset);
}

// One walk over the bytes, collecting what it finds into `check`.
class AreaWalk {
 public:
  AreaWalk(const uint8_t* base, uint32_t regionSize, AreaCheck& check) : base_(base), check_(check) {
    check_.regionSize = regionSize;
  }

  void run() {
    if (check_.regionSize < layout::kFirstRecord) {
      report(AreaProblemKind::RegionTooSmall, -1, 0,
             "the region of " + number(uint64_t{check_.regionSize}) + " bytes cannot hold the 8-byte area header");
      return;
    }
    readHeader();
    walkRecords();
  }

 private:
  void report(AreaProblemKind kind, int32_t position, uint64_t offset, std::string text) {
    if (check_.problems.size() < AreaCheck::kListedProblems) {
      check_.problems.push_back({kind, position, static_cast<uint32_t>(offset), std::move(text)});
    } else {
      ++check_.unlistedProblems;
    }
    if (position >= 0 && !cutFound_) {
      cutFound_ = true;
      check_.wholeRecords = position;
      check_.wholeBytes = static_cast<uint32_t>(offset - layout::kFirstRecord);
    }
  }

  void readHeader() {
    check_.usedBytes = loadI32(base_ + layout::kUsedBytes);
    check_.recordCount = loadI32(base_ + layout::kRecordCount);
    const uint64_t room = check_.regionSize - layout::kFirstRecord;
    if (check_.usedBytes < 0) {
      report(AreaProblemKind::UsedBytesNegative, -1, layout::kUsedBytes,
             "usedBytes is " + number(int64_t{check_.usedBytes}) + ", below 0");
      usedEnd_ = layout::kFirstRecord;
    } else if (static_cast<uint64_t>(check_.usedBytes) > room) {
      report(AreaProblemKind::UsedBytesPastRegion, -1, layout::kUsedBytes,
             "usedBytes " + number(int64_t{check_.usedBytes}) + " carries the used area past the end of the region (" +
                 number(uint64_t{check_.regionSize}) + " bytes, room for " + number(room) + ")");
      usedEnd_ = check_.regionSize;
    } else {
      usedEnd_ = layout::kFirstRecord + static_cast<uint64_t>(check_.usedBytes);
    }
    if (check_.recordCount < 0) {
      report(AreaProblemKind::RecordCountNegative, -1, layout::kRecordCount,
             "recordCount is " + number(int64_t{check_.recordCount}) + ", below 0");
    }
  }

  void walkRecords() {
    uint64_t offset = layout::kFirstRecord;
    int32_t position = 0;
    while (offset < usedEnd_) {
      const uint64_t size = trustedRecordSize(position, offset);
      if (size == 0) return;
      checkContents(position, offset);
      offset += size;
      ++position;
    }
    if (!cutFound_) {
      check_.wholeRecords = position;
      check_.wholeBytes = static_cast<uint32_t>(offset - layout::kFirstRecord);
    }
    if (position != check_.recordCount && check_.recordCount >= 0) {
      report(AreaProblemKind::CountDisagrees, -1, layout::kRecordCount,
             "recordCount " + number(int64_t{check_.recordCount}) + " disagrees with the " +
                 number(int64_t{position}) + " records that cover the used area");
    }
  }

  // The size of the record at `offset` when its header can be trusted to
  // lead to the next one, else 0 (the problem reported).
  uint64_t trustedRecordSize(int32_t position, uint64_t offset) {
    const uint8_t* record = base_ + offset;
    if (usedEnd_ - offset < layout::kKeyBytes) {
      report(AreaProblemKind::HeaderCutShort, position, offset,
             recordPlace(position, offset) + ": only " + number(usedEnd_ - offset) +
                 " bytes are left before the end of the used area, too few for a 16-byte header");
      return 0;
    }
    const uint32_t keyLength = loadU32(record + layout::kKeyLength);
    const uint32_t valueLength = loadU32(record + layout::kValueLength);
    const uint32_t checkProduct = loadU32(record + layout::kCheckProduct);
    const uint32_t checkSum = loadU32(record + layout::kCheckSum);
    const std::string lengths = "key length " + number(uint64_t{keyLength}) + " and value length " +
                                number(uint64_t{valueLength});
    if (checkProduct != keyLength * valueLength || checkSum != keyLength + valueLength) {
      report(AreaProblemKind::CheckWordsDisagree, position, offset,
             recordPlace(position, offset) + ": check words " + number(uint64_t{checkProduct}) + " and " +
                 number(uint64_t{checkSum}) + " disagree with " + lengths + " (expected " +
                 number(uint64_t{keyLength * valueLength}) + " and " + number(uint64_t{keyLength + valueLength}) +
                 ")");
      return 0;
    }
    const uint64_t size = uint64_t{keyLength} + valueLength + layout::kRecordOverhead;
    if (size > usedEnd_ - offset) {
      report(AreaProblemKind::RecordPastUsedEnd, position, offset,
             recordPlace(position, offset) + ": " + lengths + " carry it to offset " + number(offset + size) +
                 ", past the end of the used area at offset " + number(usedEnd_));
      return 0;
    }
    return size;
  }

  void checkContents(int32_t position, uint64_t offset) {
    const uint8_t* record = base_ + offset;
    const uint32_t keyLength = loadU32(record + layout::kKeyLength);
    const uint32_t valueLength = loadU32(record + layout::kValueLength);
    const uint8_t* key = record + layout::kKeyBytes;
    const uint8_t* value = key + keyLength;
    reportZeroByte(position, offset, "key", key, keyLength);
    reportZeroByte(position, offset, "value", value, valueLength);

    const std::string_view keyText(reinterpret_cast<const char*>(key), keyLength);
    const auto [earlier, isNew] = positionsByKey_.emplace(keyText, position);
    if (!isNew) {
      report(AreaProblemKind::DuplicateKey, position, offset,
             recordPlace(position, offset) + ": its key (" + number(uint64_t{keyLength}) +
                 " bytes) is the key of record " + number(int64_t{earlier->second}) + " again");
    }
  }

  void reportZeroByte(int32_t position, uint64_t offset, const char* what, const uint8_t* text, uint32_t length) {
    const void* zero = std::memchr(text, 0, length);
    if (zero == nullptr) return;
    const uint64_t at = static_cast<const uint8_t*>(zero) - base_;
    report(AreaProblemKind::ZeroByteInText, position, offset,
           recordPlace(position, offset) + ": its " + what + " holds a zero byte at offset " + number(at) +
               ", which no stored text can");
  }

  const uint8_t* base_;
  AreaCheck& check_;
  uint64_t usedEnd_ = 0;  // offset of the end of the used area, within the region
  bool cutFound_ = false;
  std::unordered_map<std::string_view, int32_t> positionsByKey_;
};

}  // namespace

AreaCheck checkArea(const uint8_t* base, uint32_t regionSize) {
  AreaCheck check;
  AreaWalk(base, regionSize, check).run();
  return check;
}

AreaRepair repairArea(RecordArea area) {
  AreaRepair repair;
  repair.found = checkArea(area.base, area.regionSize);
  const AreaCheck& found = repair.found;
  if (found.whole() || area.regionSize < layout::kFirstRecord) return repair;

  const uint64_t room = area.regionSize - layout::kFirstRecord;
  const uint64_t oldUsed = std::min<uint64_t>(std::max(found.usedBytes, 0), room);
  if (oldUsed > found.wholeBytes) {
    repair.zeroedBytes = static_cast<uint32_t>(oldUsed - found.wholeBytes);
    std::memset(area.base + layout::kFirstRecord + found.wholeBytes, 0, repair.zeroedBytes);
  }
  storeI32(area.base + layout::kUsedBytes, static_cast<int32_t>(found.wholeBytes));
  storeI32(area.base + layout::kRecordCount, found.wholeRecords);
  repair.changed = true;
  return repair;
}

std::string describeCheck(const AreaCheck& check) {
  std::string text = check.whole() ? "whole: " : "damaged: ";
  text += number(int64_t{check.recordCount}) + " records in " + number(int64_t{check.usedBytes}) +
          " used bytes of a region of " + number(uint64_t{check.regionSize}) + " bytes";
  if (!check.whole()) {
    text += "; " + number(uint64_t{check.problems.size() + check.unlistedProblems}) + " problems; the first " +
            number(int64_t{check.wholeRecords}) + " records (" + number(uint64_t{check.wholeBytes}) +
            " bytes) are whole";
  }
  text += "\n";
  for (const AreaProblem& problem : check.problems) text += "  " + problem.text + "\n";
  if (check.unlistedProblems > 0) text += "  and " + number(uint64_t{check.unlistedProblems}) + " more problems\n";
  return text;
}

std::string describeRepair(const AreaRepair& repair) {
  if (!repair.changed) return "nothing to repair\n";
  const AreaCheck& found = repair.found;
  return "cut back to the whole records: recordCount " + number(int64_t{found.recordCount}) + " -> " +
         number(int64_t{found.wholeRecords}) + ", usedBytes " + number(int64_t{found.usedBytes}) + " -> " +
         number(uint64_t{found.wholeBytes}) + "; " + number(uint64_t{repair.zeroedBytes}) +
         " bytes past the cut zeroed\n";
}

}  // namespace zelvik
