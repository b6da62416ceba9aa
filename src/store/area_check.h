// The checker of a channel's bytes: whether a RecordArea keeps the rules that
// every writer keeps (the records exactly cover usedBytes, recordCount counts
// them, each record's check words agree with its lengths, no key repeats, the
// text holds no zero byte, the whole area lies inside the region), and the
// repair that cuts a damaged area back to its last whole record and keeps
// only the newest record of a key that repeats.
//
// Both are plain functions over the bytes: they read nothing outside the
// region they are given, whatever the bytes say. The caller holds the
// channel's data lock around them when the area is live, since a writer in
// the middle of a change would be reported as damage. They allocate, so they
// belong in tools and tests, never on an export's path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/record_area.h"

namespace zelvik {

enum class AreaProblemKind {
  RegionTooSmall,       // the region cannot hold the 8-byte area header
  UsedBytesNegative,    // usedBytes below 0
  UsedBytesPastRegion,  // 8 + usedBytes beyond the end of the region
  RecordCountNegative,  // recordCount below 0
  HeaderCutShort,       // fewer than 16 header bytes left before the end of the used area
  RecordPastUsedEnd,    // the record's lengths carry it past the end of the used area
  CheckWordsDisagree,   // checkProduct or checkSum does not match the lengths
  ZeroByteInText,       // a key or a value holds a zero byte, which no NUL-terminated text can
  DuplicateKey,         // the key of an earlier record again
  CountDisagrees,       // recordCount differs from the records that cover usedBytes
};

struct AreaProblem {
  AreaProblemKind kind;
  int32_t position;  // the record's position, or -1 for the area header
  uint32_t offset;   // where in the region: the record's first byte, or the header field
  std::string text;  // the problem in one line, with the numbers that show it
};

struct AreaCheck {
  uint32_t regionSize = 0;
  int32_t usedBytes = 0;    // as stored
  int32_t recordCount = 0;  // as stored
  // The whole records from position 0 up to the first damaged one (a header
  // that cannot be trusted, or text with a zero byte), and the bytes they
  // cover: where a repair cuts.
  int32_t wholeRecords = 0;
  uint32_t wholeBytes = 0;
  // Among them, the older records of keys that a later one of them holds
  // again, and their bytes: a repair drops these. The later record is the
  // newer store: a store of a key that is there replaces its record in
  // place, so a second record of it is appended, by a store that found no
  // first one, after the first was written.
  int32_t olderRecords = 0;
  uint32_t olderBytes = 0;
  // In the order of the bytes, the header first. A damaged area can repeat
  // one problem thousands of times (zeroed free space read as records of
  // empty keys), so only the first kListedProblems are listed.
  std::vector<AreaProblem> problems;
  uint32_t unlistedProblems = 0;
  static constexpr size_t kListedProblems = 100;

  bool whole() const { return problems.empty(); }
};

// Walks the records from offset 8 up to the end of the used area (the end of
// the region when usedBytes claims more) and reports every problem it meets.
// Unlike the primitives it accepts a region too small for the area header,
// and says so.
// The walk stops at the first record whose header it cannot trust (cut short,
// past the used end, check words wrong): what follows has no known start.
AreaCheck checkArea(RecordArea area);

struct AreaRepair {
  AreaCheck found;            // the check made before the repair; the area now holds its whole records
  uint32_t zeroedBytes = 0;   // bytes of the old used area beyond the cut, now zero
  bool changed = false;       // whether any byte was written
};

// Cuts the area back to its whole records: usedBytes and recordCount are set
// to what they cover, and the bytes from the new end of the used area up to
// the old one (within the region) are zeroed. Then the older records of each
// key that repeats go, as one change through the journal (store/journal.h),
// which must reach journalBytesUpTo(the used end): a repair that dies there
// is completed by the next owner of the lock. A whole area, and a region too
// small for the header, are left as they are.
// Afterwards checkArea finds the area whole.
AreaRepair repairArea(RecordArea area, Journal journal);

// The check as lines of text for a person: a summary line, then one line per
// problem.
std::string describeCheck(const AreaCheck& check);
std::string describeRepair(const AreaRepair& repair);

}  // namespace zelvik
