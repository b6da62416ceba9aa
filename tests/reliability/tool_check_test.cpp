// `zelvik check [--repair] CHANNEL` run as a person runs it, on a channel
// that this process holds open and damages the way a killed writer does.
#include <gtest/gtest.h>

#include "frame/platform.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "reliability/area_peek.h"
#include "store/index/key_index.h"
#include "store/format/record_header.h"
#include "support/library.h"
#include "support/names.h"

namespace zelvik::test {
namespace {

struct ToolRun {
  int exitCode;
  std::string output;  // standard output and standard error
};

// Runs the tool beside this test program on the library file this process
// loaded, so that both see one registry of channels.
ToolRun runTool(const std::string& arguments) {
#ifdef _WIN32
  const char* program = "zelvik.exe";
#else
  const char* program = "zelvik";
#endif
  const std::filesystem::path tool = std::filesystem::path(builtLibraryPath()).parent_path() / program;
  const std::string command = "\"" + tool.string() + "\" --dll \"" + lib().path + "\" " + arguments + " 2>&1";
#ifdef _WIN32
  // cmd.exe takes the first and the last quote of its command line away.
  FILE* pipe = _popen(("\"" + command + "\"").c_str(), "rb");
#else
  FILE* pipe = popen(command.c_str(), "r");
#endif
  if (pipe == nullptr) return {-1, "cannot start " + command};
  ToolRun run{0, ""};
  char chunk[4096];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) run.output.append(chunk, got);
#ifdef _WIN32
  run.exitCode = _pclose(pipe);
#else
  const int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  return run;
}

// A channel this process holds, with the pairs alpha, beta and gamma, each
// of the value "value"; null when it cannot be opened or filled.
zelvik_channel* channelOfThreePairs(const std::string& name) {
  zelvik_channel* channel = lib().cacheInitA(name.c_str(), 2);
  if (channel == nullptr) return nullptr;
  for (const char* key : {"alpha", "beta", "gamma"}) {
    if (lib().cacheSetA(channel, key, "value") != CACHE_OK) {
      lib().cacheClose(channel);
      return nullptr;
    }
  }
  return channel;
}

TEST(ToolCheck, ReportsTheDamageARepairCutsAndTheWholeChannelAfterIt) {
  const std::string name = uniqueName("check");
  zelvik_channel* channel = channelOfThreePairs(name);
  ASSERT_NE(channel, nullptr);

  ToolRun run = runTool("check " + name);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("whole: 3 records in 89 used bytes"), std::string::npos) << run.output;

  // beta's header says its value is one byte longer: what a writer leaves
  // that died between a move and the header it was about to write. Its 29
  // bytes become 30, so the walk reads the next header one byte into gamma.
  const RecordArea area = areaOf(channel);
  const uint32_t beta = offsetOfKey(channel, "beta");
  ASSERT_NE(beta, 0u);
  storeHeader(area.base + beta, {4, 6});
  // The longer value now takes in the low byte of beta's stamp; a tick count
  // that ends in a zero byte would read as a NUL inside the value, a second
  // fault the checker rightly reports, so the byte is made a letter.
  area.base[beta + 16 + 4 + 5] = 'x';

  // Where the keys have an index, it no longer agrees with the records.
  const bool indexed = platform::kChannelsAreOurOwn;
  run = runTool("check " + name);
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("damaged: 3 records in 89 used bytes"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("record 2 at offset " + std::to_string(beta + 30) + ": check words"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("The index of its keys disagrees") != std::string::npos, indexed) << run.output;

  run = runTool("check --repair " + name);
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("cut back to the whole records: recordCount 3 -> 2, usedBytes 89 -> 60"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("The index of its keys was built afresh") != std::string::npos, indexed) << run.output;

  run = runTool("check " + name);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(lib().cacheSetA(channel, "delta", "stored"), CACHE_OK);
  EXPECT_STREQ(lib().cacheGetA(channel, "alpha"), "value");
  EXPECT_EQ(lib().cacheExistsA(channel, "gamma"), 0);
  lib().cacheClose(channel);
}

// A count of 0 over whole records: every command that reads the channel
// says that it is damaged and exits 1, instead of a clean empty answer;
// `channels` lists it as damaged beside the others and still exits 0. The get
// is of a key the channel does not hold: its miss is what the damage makes
// unsure, where a key whose whole record the walk reaches still reads.
TEST(ToolCheck, EveryReadOfADamagedChannelSaysSoAndFails) {
  const std::string name = uniqueName("damaged");
  zelvik_channel* channel = lib().cacheInitA(name.c_str(), 2);
  ASSERT_NE(channel, nullptr);
  for (const char* key : {"alpha", "beta", "gamma", "delta"}) ASSERT_EQ(lib().cacheSetA(channel, key, "value"), CACHE_OK);
  storeRecordCount(areaOf(channel).base, 0);

  for (const std::string command : {"count", "dump", "get --raw", "wipe", "channels"}) {
    std::string arguments = command == "channels" ? command : command + " " + name;
    if (command == "get --raw") arguments += " absent";
    if (command == "wipe") arguments += " \"\"";  // the empty prefix, quoted for sh and cmd alike
    const ToolRun run = runTool(arguments);
    EXPECT_EQ(run.exitCode, command == "channels" ? 0 : 1) << arguments << "\n" << run.output;
    EXPECT_NE(run.output.find("channel damaged; run zelvik check"), std::string::npos) << arguments << "\n"
                                                                                       << run.output;
  }
  storeRecordCount(areaOf(channel).base, 4);
  EXPECT_EQ(lib().cacheCount(channel), 4);  // the wipe removed nothing
  lib().cacheClose(channel);
}

// Eight zero bytes over the index's slot of a stored key, written by a
// process of the same user: the key still reads, a store replaces its pair
// rather than adding a second, and check finds the channel whole (the next
// owner of the lock built the index afresh) and a repair loses nothing.
TEST(ToolCheck, AZeroedSlotOfTheIndexCostsNoPair) {
  if (!platform::kChannelsAreOurOwn) GTEST_SKIP() << "Windows keeps no index of the keys";
  const std::string name = uniqueName("slot");
  zelvik_channel* channel = channelOfThreePairs(name);
  ASSERT_NE(channel, nullptr);
  const KeyIndex index = indexOf(channel);
  const uint32_t beta = offsetOfKey(channel, "beta");
  // A slot's low word is the offset of its record.
  const uint32_t slots = loadU32(index.base + index_layout::kSlotCount);
  uint32_t slot = 0;
  while (slot < slots && loadU32(index.base + index_layout::slotOffset(slot)) != beta) ++slot;
  ASSERT_LT(slot, slots) << "no slot holds beta's record at offset " << beta;
  std::memset(index.base + index_layout::slotOffset(slot), 0, index_layout::kSlotBytes);

  EXPECT_STREQ(lib().cacheGetA(channel, "beta"), "value");
  EXPECT_EQ(lib().cacheError(channel), CACHE_OK);
  EXPECT_EQ(lib().cacheExistsA(channel, "beta"), 1);
  EXPECT_EQ(lib().cacheSetA(channel, "beta", "newer"), CACHE_OK);
  EXPECT_EQ(lib().cacheCount(channel), 3);
  ToolRun run = runTool("check " + name);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  run = runTool("check --repair " + name);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("nothing to repair"), std::string::npos) << run.output;
  for (const char* key : {"alpha", "gamma"}) EXPECT_STREQ(lib().cacheGetA(channel, key), "value") << key;
  EXPECT_STREQ(lib().cacheGetA(channel, "beta"), "newer");
  lib().cacheClose(channel);
}

// A key stored twice, as a store that found no first record appended a
// second: check calls it damage, and a repair keeps the later record, the
// newer store, and every other pair.
TEST(ToolCheck, ARepairKeepsTheNewerRecordOfAKeyStoredTwice) {
  const std::string name = uniqueName("twice");
  zelvik_channel* channel = channelOfThreePairs(name);
  ASSERT_NE(channel, nullptr);
  const RecordArea area = areaOf(channel);
  const uint32_t end = usedEndOf(channel);
  storeHeader(area.base + end, {4, 5});
  std::memcpy(area.base + end + layout::kKeyBytes, "betanewer", 9);
  storeStamp(area.base + end, {4, 5}, 1);
  storeUsedBytes(area.base, loadUsedBytes(area.base) + 29);
  storeRecordCount(area.base, 4);

  ToolRun run = runTool("check " + name);
  EXPECT_EQ(run.exitCode, 1) << run.output;
  const std::string again =
      "record 3 at offset " + std::to_string(end) + ": its key (4 bytes) is the key of record 1 again";
  EXPECT_NE(run.output.find(again), std::string::npos) << run.output;
  run = runTool("check --repair " + name);
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("dropped 1 older record of keys stored again, keeping the newest: recordCount 4 -> 3"),
            std::string::npos)
      << run.output;
  run = runTool("check " + name);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_STREQ(lib().cacheGetA(channel, "beta"), "newer");
  for (const char* key : {"alpha", "gamma"}) EXPECT_STREQ(lib().cacheGetA(channel, key), "value") << key;
  EXPECT_STREQ(lib().cacheKeyA(channel, 2), "beta");
  lib().cacheClose(channel);
}

// A freedBytes word that a stray write changed, in a channel whose one hole
// is the old place of a pair stored with a longer value: check reports that
// the hole words disagree with the holes, in words and by kind in JSON, and
// a repair sets them to the holes the walk finds and loses no pair. Only a
// spaced area (Linux) keeps hole words.
TEST(ToolCheck, HoleWordsThatDisagreeWithTheHolesAreReportedAndRepaired) {
  if (!platform::kChannelsAreOurOwn) GTEST_SKIP() << "Windows keeps no holes";
  const std::string name = uniqueName("holes");
  zelvik_channel* channel = channelOfThreePairs(name);
  ASSERT_NE(channel, nullptr);
  const uint32_t hole = offsetOfKey(channel, "beta");
  ASSERT_EQ(lib().cacheSetA(channel, "beta", "a longer value"), CACHE_OK);
  const AreaCheck before = checkChannelBytes(channel);
  ASSERT_TRUE(before.whole()) << describeCheck(before);
  ASSERT_EQ(before.freedBytes, 29u);  // beta's old record of 4 + 5 + 20 bytes
  ASSERT_EQ(before.passHole, hole);
  storeHoleWords(channel, 7, hole);

  ToolRun run = runTool("check --json " + name);
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("\"kind\":\"holes_disagree\""), std::string::npos) << run.output;
  run = runTool("check " + name);
  EXPECT_EQ(run.exitCode, 1) << run.output;
  const std::string at = std::to_string(hole);
  const std::string disagree =
      "freedBytes 7, passHole " + at + " and restartHole 0 disagree with the holes found: 29 bytes, the first at offset " + at;
  EXPECT_NE(run.output.find(disagree), std::string::npos) << run.output;

  run = runTool("check --repair " + name);
  EXPECT_EQ(run.exitCode, 1) << run.output;
  run = runTool("check " + name);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find(", 29 of them in holes"), std::string::npos) << run.output;
  for (const char* key : {"alpha", "gamma"}) EXPECT_STREQ(lib().cacheGetA(channel, key), "value") << key;
  EXPECT_STREQ(lib().cacheGetA(channel, "beta"), "a longer value");
  EXPECT_EQ(lib().cacheSetA(channel, "delta", "stored"), CACHE_OK);
  EXPECT_EQ(lib().cacheCount(channel), 4);
  lib().cacheClose(channel);
}

TEST(ToolCheck, AChannelNoProcessHoldsIsNotMadeToBeChecked) {
  const ToolRun run = runTool("check " + uniqueName("nobody"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("no process holds channel"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace zelvik::test
