// The checker of a channel's bytes: whether a RecordArea keeps the rules that
// every writer keeps (the records and holes exactly cover usedBytes,
// recordCount counts the records, freedBytes the holes' bytes, passHole names
// a hole and the first hole is restartHole or else passHole, each header's check words agree with its lengths, no key
// repeats, the text holds no zero byte, the whole area lies inside the
// region), and what a repair (store/changes/area_repair.h) needs to know:
// where the area can be cut back to its last whole entry, and which records
// are older records of a key that repeats.
//
// A plain function over the bytes: it reads nothing outside the region it is
// given, whatever the bytes say. The caller holds the channel's data lock
// around it when the area is live, since a writer in the middle of a change
// would be reported as damage. It allocates, so it belongs in tools and
// tests, never on an export's path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/format/record_area.h"

namespace zelvik {

enum class AreaProblemKind {
  RegionTooSmall,       // the region cannot hold the area header
  UsedBytesNegative,    // usedBytes below 0
  UsedBytesPastRegion,  // 8 + usedBytes beyond the end of the region
  RecordCountNegative,  // recordCount below 0
  HeaderCutShort,       // fewer than 16 header bytes left before the end of the used area
  RecordPastUsedEnd,    // the record's lengths carry it past the end of the used area
  CheckWordsDisagree,   // checkProduct or checkSum does not match the lengths
  ZeroByteInText,       // a key or a value holds a zero byte, which no NUL-terminated text can
  DuplicateKey,         // the key of an earlier record again
  CountDisagrees,       // recordCount differs from the records that cover usedBytes
  HolesDisagree,        // freedBytes, passHole or restartHole disagrees with the holes that the walk found
};

struct AreaProblem {
  AreaProblemKind kind;
  int32_t position;  // the record's position, or -1 for the area header
  uint32_t offset;   // where in the region: the record's first byte, or the header field
  std::string text;  // the problem in one line, with the numbers that show it
};

struct AreaCheck {
  uint32_t regionSize = 0;
  AreaFormat format = AreaFormat::packed;
  int32_t usedBytes = 0;    // as stored
  int32_t recordCount = 0;  // as stored
  uint32_t freedBytes = 0;   // as stored (a spaced area's)
  uint32_t passHole = 0;     // as stored (a spaced area's)
  uint32_t restartHole = 0;  // as stored (a spaced area's)
  // The whole records from position 0 up to the first damaged one (a header
  // that cannot be trusted, or text with a zero byte), the bytes they and the
  // holes among them cover, and those holes: where a repair cuts.
  int32_t wholeRecords = 0;
  uint32_t wholeBytes = 0;
  uint32_t wholeFreedBytes = 0;
  uint32_t wholeFirstHole = 0;
  // What a new pair can use: the tail behind the used area and the holes.
  uint64_t spaceForPairs = 0;
  // Among them, the older records of keys that a later one of them holds
  // again, and their bytes: a repair drops these. The later record is the
  // newer store: a store of a key that is there replaces its record in
  // place, so a second record of it is appended, by a store that found no
  // first one, after the first was written.
  int32_t olderRecords = 0;
  uint32_t olderBytes = 0;
  // The offsets of those older records.
  std::vector<uint32_t> olderOffsets;
  // In the order of the bytes, the header first. A damaged area can repeat
  // one problem thousands of times (zeroed free space read as records of
  // empty keys), so only the first kListedProblems are listed.
  std::vector<AreaProblem> problems;
  uint32_t unlistedProblems = 0;
  static constexpr size_t kListedProblems = 100;

  bool whole() const { return problems.empty(); }
};

// Walks the records and holes from the first record up to the end of the
// used area (the end of the region when usedBytes claims more) and reports
// every problem it meets. It accepts a region too small for the area header,
// and says so. The walk stops at the first entry whose header it cannot
// trust (cut short, past the used end, check words wrong): what follows has
// no known start.
AreaCheck checkArea(RecordArea area);

// The check as lines of text for a person: a summary line, then one line per
// problem.
std::string describeCheck(const AreaCheck& check);

}  // namespace zelvik
