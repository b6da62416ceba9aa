// The checker and the repair of a channel's bytes, over areas built by hand
// byte for byte and then damaged the ways a writer that died mid-change, a
// stray write or a foreign process can damage them.
#include "store/changes/area_repair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "util/little_endian.h"

namespace zelvik {
namespace {

// A region laid out record by record, independently of the primitives.
class AreaBytes {
 public:
  explicit AreaBytes(uint32_t size = 512) : bytes_(size, 0), journal_(journalBytesFor(size), 0) {}

  // Appends a record and returns its offset.
  uint32_t add(const std::string& key, const std::string& value, uint32_t stamp = 7) {
    const uint32_t at = 8 + used();
    const uint32_t k = static_cast<uint32_t>(key.size()), v = static_cast<uint32_t>(value.size());
    storeU32(&bytes_[at], k * v);
    storeU32(&bytes_[at + 4], k + v);
    storeU32(&bytes_[at + 8], k);
    storeU32(&bytes_[at + 12], v);
    std::memcpy(&bytes_[at + 16], key.data(), k);
    std::memcpy(&bytes_[at + 16 + k], value.data(), v);
    storeU32(&bytes_[at + 16 + k + v], stamp);
    setUsed(used() + k + v + 20);
    setCount(count() + 1);
    return at;
  }

  uint32_t used() const { return loadU32(&bytes_[0]); }
  int32_t count() const { return loadI32(&bytes_[4]); }
  void setUsed(uint32_t used) { storeU32(&bytes_[0], used); }
  void setCount(int32_t count) { storeI32(&bytes_[4], count); }
  void putU32(uint32_t at, uint32_t value) { storeU32(&bytes_[at], value); }

  uint8_t* data() { return bytes_.data(); }
  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
  AreaCheck check() { return checkArea({bytes_.data(), size()}); }
  AreaRepair repair() {
    return repairArea({bytes_.data(), size()}, {journal_.data(), static_cast<uint32_t>(journal_.size())});
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<uint8_t> journal_;
};

// Three records: alpha (offset 8, 34 bytes), beta (offset 42, 40 bytes),
// gamma (offset 82, 30 bytes); 104 used bytes, so the used area ends at 112.
struct ThreeRecords {
  AreaBytes area;
  uint32_t alpha = area.add("alpha", "first one");
  uint32_t beta = area.add("beta", "the second value");
  uint32_t gamma = area.add("gamma", "third");
};

TEST(AreaCheck, ZerosAreAnEmptyWholeArea) {
  AreaBytes area;
  const AreaCheck check = area.check();
  EXPECT_TRUE(check.whole());
  EXPECT_EQ(check.wholeRecords, 0);
  EXPECT_EQ(check.wholeBytes, 0u);
  EXPECT_EQ(describeCheck(check), "whole: 0 records in 0 used bytes of a region of 512 bytes\n");
}

TEST(AreaCheck, RecordsThatKeepEveryRuleAreWhole) {
  ThreeRecords three;
  three.area.add("", "");                                   // an empty key and an empty value are text too
  three.area.add("alphabet", "alpha is only its prefix");   // no repeat of alpha
  const AreaCheck check = three.area.check();
  EXPECT_TRUE(check.whole()) << describeCheck(check);
  EXPECT_EQ(check.wholeRecords, 5);
  EXPECT_EQ(check.wholeBytes, three.area.used());
}

TEST(AreaCheck, ARecordThatFillsTheRegionToTheLastByteIsWhole) {
  AreaBytes area(8 + 20 + 30);
  area.add("key", std::string(27, 'v'));
  EXPECT_TRUE(area.check().whole());
  EXPECT_EQ(describeCheck(area.check()), "whole: 1 record in 50 used bytes of a region of 58 bytes\n");
}

TEST(AreaCheck, TheSummaryOfDamageCountsInWordsThatAgreeInNumber) {
  AreaBytes area;
  area.add("only", "one");
  area.setCount(2);
  EXPECT_EQ(describeCheck(area.check()),
            "damaged: 2 records in 27 used bytes of a region of 512 bytes; 1 problem; 1 whole record (27 bytes) "
            "for a repair to keep\n"
            "  recordCount 2 disagrees with the 1 record that covers the used area\n");
}

struct Damage {
  const char* name;
  std::function<void(ThreeRecords&)> apply;
  AreaProblemKind kind;      // the first problem listed
  int32_t position;          // where it is
  uint32_t offset;
  int32_t wholeRecords;      // where a repair cuts
  int32_t olderRecords;      // and the older records of repeated keys before the cut, which it drops besides
  const char* textContains;  // a piece of the problem's line
};

const Damage kDamages[] = {
    {"negative usedBytes", [](ThreeRecords& t) { t.area.setUsed(0xFFFFFFF0u); }, AreaProblemKind::UsedBytesNegative,
     -1, 0, 0, 0, "usedBytes is -16"},
    // The walk goes on to the end of the region, where the zeroed bytes read
    // as twenty records with an empty key: a repair keeps the last of them.
    {"usedBytes past the region", [](ThreeRecords& t) { t.area.setUsed(505); }, AreaProblemKind::UsedBytesPastRegion,
     -1, 0, 23, 19, "usedBytes 505 carries the used area past the end of the region (512 bytes, room for 504)"},
    {"negative recordCount", [](ThreeRecords& t) { t.area.setCount(-1); }, AreaProblemKind::RecordCountNegative, -1,
     4, 3, 0, "recordCount is -1"},
    {"recordCount above the records", [](ThreeRecords& t) { t.area.setCount(4); }, AreaProblemKind::CountDisagrees,
     -1, 4, 3, 0, "recordCount 4 disagrees with the 3 records"},
    {"recordCount below the records", [](ThreeRecords& t) { t.area.setCount(2); }, AreaProblemKind::CountDisagrees,
     -1, 4, 3, 0, "recordCount 2 disagrees with the 3 records"},
    {"check product wrong", [](ThreeRecords& t) { t.area.putU32(t.beta, 65); }, AreaProblemKind::CheckWordsDisagree,
     1, 42, 1, 0, "record 1 at offset 42: check words 65 and 20 disagree with key length 4 and value length 16 "
               "(expected 64 and 20)"},
    {"key length changed under its check words", [](ThreeRecords& t) { t.area.putU32(t.beta + 8, 5); },
     AreaProblemKind::CheckWordsDisagree, 1, 42, 1, 0, "key length 5 and value length 16"},
    {"lengths and check words agree but overrun the used area",
     [](ThreeRecords& t) {
       t.area.putU32(t.gamma, 5 * 400);
       t.area.putU32(t.gamma + 4, 405);
       t.area.putU32(t.gamma + 12, 400);
     },
     AreaProblemKind::RecordPastUsedEnd, 2, 82, 2, 0,
     "record 2 at offset 82: key length 5 and value length 400 carry it to offset 507, past the end of the used "
     "area at offset 112"},
    {"lengths that wrap 32 bits",
     [](ThreeRecords& t) {
       t.area.putU32(t.gamma, 0xFFFFFFF0u * 5);
       t.area.putU32(t.gamma + 4, 0xFFFFFFF0u + 5);
       t.area.putU32(t.gamma + 12, 0xFFFFFFF0u);
     },
     AreaProblemKind::RecordPastUsedEnd, 2, 82, 2, 0, "value length 4294967280"},
    {"used area ends inside a header",
     [](ThreeRecords& t) { t.area.setUsed(t.area.used() + 10); }, AreaProblemKind::HeaderCutShort, 3, 112, 3, 0,
     "record 3 at offset 112: only 10 bytes are left"},
    {"zero byte in a value", [](ThreeRecords& t) { t.area.data()[t.beta + 16 + 4 + 3] = 0; },
     AreaProblemKind::ZeroByteInText, 1, 42, 1, 0, "its value holds a zero byte at offset 65"},
    {"zero byte in a key", [](ThreeRecords& t) { t.area.data()[t.gamma + 16] = 0; }, AreaProblemKind::ZeroByteInText,
     2, 82, 2, 0, "its key holds a zero byte at offset 98"},
    {"a key stored twice", [](ThreeRecords& t) { std::memcpy(t.area.data() + t.gamma + 16, "alpha", 5); },
     AreaProblemKind::DuplicateKey, 2, 82, 3, 1, "record 2 at offset 82: its key (5 bytes) is the key of record 0 again"},
    {"tail moved up for a growing record but the header not yet rewritten",
     [](ThreeRecords& t) {
       // beta grows by 10: everything after it moves up, while beta's old
       // header still sends the walk to gamma's old place.
       const uint32_t tail = t.area.used() + 8 - t.gamma;
       std::memmove(t.area.data() + t.gamma + 10, t.area.data() + t.gamma, tail);
     },
     AreaProblemKind::CheckWordsDisagree, 2, 82, 2, 0, "record 2 at offset 82"},
    {"tail moved down for a shrinking record but usedBytes not yet lowered",
     [](ThreeRecords& t) {
       // beta shrinks by 10 and is rewritten; the old used end stays, so the
       // last 10 bytes of the moved gamma are read again as a record.
       const uint32_t tail = t.area.used() + 8 - t.gamma;
       std::memmove(t.area.data() + t.gamma - 10, t.area.data() + t.gamma, tail);
       t.area.putU32(t.beta, 4 * 6);
       t.area.putU32(t.beta + 4, 10);
       t.area.putU32(t.beta + 12, 6);
     },
     AreaProblemKind::HeaderCutShort, 3, 102, 3, 0, "record 3 at offset 102: only 10 bytes are left"},
};

void PrintTo(const Damage& param, std::ostream* out) { *out << param.name; }

class AreaDamage : public testing::TestWithParam<Damage> {};

TEST_P(AreaDamage, IsReportedWhereItIs) {
  ThreeRecords three;
  GetParam().apply(three);
  const AreaCheck check = three.area.check();
  ASSERT_FALSE(check.whole());
  const AreaProblem& first = check.problems.front();
  EXPECT_EQ(first.kind, GetParam().kind) << first.text;
  EXPECT_EQ(first.position, GetParam().position);
  EXPECT_EQ(first.offset, GetParam().offset);
  EXPECT_NE(first.text.find(GetParam().textContains), std::string::npos) << first.text;
  EXPECT_EQ(check.wholeRecords, GetParam().wholeRecords);
  EXPECT_EQ(check.olderRecords, GetParam().olderRecords);
  EXPECT_NE(describeCheck(check).find(first.text), std::string::npos);
}

TEST_P(AreaDamage, RepairKeepsTheWholeRecordsAndLeavesAWholeArea) {
  ThreeRecords three;
  GetParam().apply(three);
  const std::vector<uint8_t> damaged = three.area.bytes();
  const AreaRepair repair = three.area.repair();
  ASSERT_TRUE(repair.changed);

  const AreaCheck after = three.area.check();
  EXPECT_TRUE(after.whole()) << describeCheck(after);
  EXPECT_EQ(after.recordCount, GetParam().wholeRecords - GetParam().olderRecords);
  // What a repair of a key stored twice keeps is shown below.
  if (GetParam().olderRecords > 0) return;
  const uint32_t kept = repair.found.wholeBytes;
  EXPECT_EQ(three.area.used(), kept);
  // The kept records are untouched, the dropped bytes zero, the rest as it was.
  const std::vector<uint8_t>& bytes = three.area.bytes();
  EXPECT_TRUE(std::equal(bytes.begin() + 8, bytes.begin() + 8 + kept, damaged.begin() + 8));
  const uint32_t zeroEnd = 8 + kept + repair.zeroedBytes;
  EXPECT_TRUE(std::all_of(bytes.begin() + 8 + kept, bytes.begin() + zeroEnd, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(bytes.begin() + zeroEnd, bytes.end(), damaged.begin() + zeroEnd));
}

INSTANTIATE_TEST_SUITE_P(Kinds, AreaDamage, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<Damage>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c) name += std::isalnum(*c) ? *c : '_';
                           return name;
                         });

TEST(AreaCheck, ARegionTooSmallForTheHeaderIsReportedAndNotRead) {
  uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  const AreaCheck check = checkArea({bytes, sizeof bytes});
  ASSERT_EQ(check.problems.size(), 1u);
  EXPECT_EQ(check.problems[0].kind, AreaProblemKind::RegionTooSmall);
  EXPECT_FALSE(repairArea({bytes, sizeof bytes}, {}).changed);
  EXPECT_EQ(bytes[0], 0xFF);
}

TEST(AreaCheck, ZeroedFreeSpaceClaimedAsUsedFloodsNoMoreThanTheListedProblems) {
  AreaBytes area(64 * 1024);
  area.add("k", "v");
  area.setUsed(area.size() - 8);  // the rest is zeros: one empty-key record after another
  const AreaCheck check = area.check();
  EXPECT_EQ(check.problems.size(), AreaCheck::kListedProblems);
  EXPECT_GT(check.unlistedProblems, 3000u);
  // k, and the last empty-key record, which repeats all the others.
  EXPECT_EQ(check.wholeRecords - check.olderRecords, 2);
  EXPECT_NE(describeCheck(check).find(" more problems"), std::string::npos);
  area.repair();
  EXPECT_TRUE(area.check().whole());
  EXPECT_EQ(area.count(), 2);
}

TEST(AreaRepair, LeavesAWholeAreaAlone) {
  ThreeRecords three;
  const std::vector<uint8_t> before = three.area.bytes();
  const AreaRepair repair = three.area.repair();
  EXPECT_FALSE(repair.changed);
  EXPECT_EQ(three.area.bytes(), before);
  EXPECT_EQ(describeRepair(repair), "nothing to repair\n");
}

TEST(AreaRepair, SaysWhatItCut) {
  ThreeRecords three;
  three.area.putU32(three.gamma, 1);
  const AreaRepair repair = three.area.repair();
  EXPECT_EQ(repair.zeroedBytes, 30u);
  EXPECT_EQ(describeRepair(repair),
            "cut back to the whole records: recordCount 3 -> 2, usedBytes 104 -> 74; 30 bytes past the cut zeroed\n");
}

// A key stored again, as a store that found no first record of it appends
// a second: the later record is the newer store, and a repair keeps it and
// every other key, dropping only the older records, unless the newer lies
// beyond the cut.
TEST(AreaRepair, KeepsTheNewestRecordOfAKeyStoredAgainAndEveryOtherKey) {
  struct Pair {
    std::string key;
    std::string value;
  };
  struct Case {
    const char* name;
    std::vector<Pair> stored;
    std::vector<Pair> kept;
    const char* repairText;
  };
  const Case cases[] = {
      {"a key stored three times between others",
       {{"alpha", "1"}, {"beta", "2"}, {"alpha", "3"}, {"gamma", "4"}, {"alpha", "5"}, {"delta", "6"}},
       {{"beta", "2"}, {"gamma", "4"}, {"alpha", "5"}, {"delta", "6"}},
       "dropped 2 older records of keys stored again, keeping the newest: recordCount 6 -> 4, usedBytes 155 -> 103\n"},
      {"two keys stored twice, one of them last",
       {{"alpha", "1"}, {"beta", "2"}, {"beta", "3"}, {"alpha", "4"}},
       {{"beta", "3"}, {"alpha", "4"}},
       "dropped 2 older records of keys stored again, keeping the newest: recordCount 4 -> 2, usedBytes 102 -> 51\n"},
      {"the newer record beyond the cut",
       {{"alpha", "1"}, {"beta", "2"}, {"alpha", std::string("3\0", 2)}},
       {{"alpha", "1"}, {"beta", "2"}},
       "cut back to the whole records: recordCount 3 -> 2, usedBytes 78 -> 51; 27 bytes past the cut zeroed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AreaBytes area;
    for (const Pair& pair : c.stored) area.add(pair.key, pair.value);
    EXPECT_FALSE(area.check().whole());
    const AreaRepair repair = area.repair();
    EXPECT_EQ(describeRepair(repair), c.repairText);
    EXPECT_TRUE(area.check().whole()) << describeCheck(area.check());
    AreaBytes expected;
    for (const Pair& pair : c.kept) expected.add(pair.key, pair.value);
    // Record for record, stamps included, and zeros behind them.
    EXPECT_EQ(area.bytes(), expected.bytes());
  }
}

}  // namespace
}  // namespace zelvik
