// check: whether a channel's bytes keep every rule of the record layout and
// its index agrees with them, and with --repair the cut back to the whole
// records, the newest record kept of a key stored twice, and an index built
// afresh from them.
#include <cstdio>
#include <optional>
#include <string>

#include "commands/command_list.h"
#include "commands/shared_options.h"
#include "inspect/channel_bytes.h"
#include "inspect/open_channel.h"
#include "output/json_text.h"
#include "output/messages.h"
#include "output/standard_output.h"
#include "store/changes/area_repair.h"
#include "store/index/key_index.h"

namespace zelvik_tool {
namespace {

using zelvik::AreaProblemKind;

// The name of each kind of problem in JSON, a word for scripts to match.
const char* kindName(AreaProblemKind kind) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point here
  // when a new kind of problem is added.
  switch (kind) {
    case AreaProblemKind::RegionTooSmall:
      return "region_too_small";
    case AreaProblemKind::UsedBytesNegative:
      return "used_bytes_negative";
    case AreaProblemKind::UsedBytesPastRegion:
      return "used_bytes_past_region";
    case AreaProblemKind::RecordCountNegative:
      return "record_count_negative";
    case AreaProblemKind::HeaderCutShort:
      return "header_cut_short";
    case AreaProblemKind::RecordPastUsedEnd:
      return "record_past_used_end";
    case AreaProblemKind::CheckWordsDisagree:
      return "check_words_disagree";
    case AreaProblemKind::ZeroByteInText:
      return "zero_byte_in_text";
    case AreaProblemKind::DuplicateKey:
      return "duplicate_key";
    case AreaProblemKind::CountDisagrees:
      return "count_disagrees";
    case AreaProblemKind::HolesDisagree:
      return "holes_disagree";
  }
  // Reached only by a value that is none of the enumerators above; the JSON entry still gets a
  // word.
  return "unknown";
}

// What a check found, and with --repair what the repair did. The index is
// checked where the channel has one (not on Windows); a repair builds it
// afresh, and the verdict is then on the new one.
struct Outcome {
  // After a repair this is still the state found before it, copied from the repair's own result,
  // so whole() reports the damage that was there and not what is left.
  zelvik::AreaCheck found;
  // Empty for a plain check and when the journal was refused; both reports use it to decide
  // whether to speak of a repair.
  std::optional<zelvik::AreaRepair> repair;
  // Taken before any rebuild, so it describes the old index even when indexRebuilt is true. Empty
  // means the channel view had no index, which whole() does not count as damage.
  std::optional<zelvik::IndexVerdict> index;
  bool indexRebuilt = false;
  // A repair needs the journal's memory, which the system may refuse.
  bool journalRefused = false;

  // As fsck does, damage found fails the command, also when it was put
  // right.
  bool whole() const { return found.whole() && (!index || index->agrees); }
};

// The rebuilt case must be tested before the verdict. After a repair the verdict still describes
// the old index, and testing it first would advise the very repair that has just run.
std::string indexSentence(const Outcome& outcome) {
  if (!outcome.index) return "";
  if (outcome.indexRebuilt) return "The index of its keys was built afresh from the records.\n";
  if (outcome.index->agrees) return "";
  return std::string("The index of its keys disagrees with the records: ") + outcome.index->problem +
         "; `zelvik check --repair` builds it afresh.\n";
}

std::string textReport(const std::string& name, const Outcome& outcome) {
  std::string text = "channel " + inQuotes(name) + " " + zelvik::describeCheck(outcome.found);
  if (outcome.repair) text += zelvik::describeRepair(*outcome.repair);
  return text + indexSentence(outcome);
}

// The sizes, counts and problems come from the check before any repair; what the repair changed
// stands in its own fields, so one line shows both.
std::string jsonReport(const std::string& name, const Outcome& outcome) {
  const zelvik::AreaCheck& found = outcome.found;
  Json line;
  putText(line, "channel", name);
  line["whole"] = found.whole();
  line["pairs"] = found.recordCount;
  line["used_bytes"] = found.usedBytes;
  line["freed_bytes"] = found.freedBytes;
  line["free_bytes"] = found.spaceForPairs;
  line["size_bytes"] = found.regionSize;
  line["whole_pairs"] = found.wholeRecords;
  line["whole_bytes"] = found.wholeBytes;
  line["older_pairs"] = found.olderRecords;
  line["older_bytes"] = found.olderBytes;
  // Starts as an explicit array so that a channel without problems gives an empty list, which
  // scripts can loop over, and not null.
  Json problems = Json::array();
  for (const zelvik::AreaProblem& problem : found.problems) {
    Json entry;
    entry["kind"] = kindName(problem.kind);
    // A negative position means that the problem belongs to no record and becomes null. Position 0
    // is a real one and is kept: 0 prints 0, -1 prints null.
    entry["position"] = problem.position >= 0 ? Json(problem.position) : Json(nullptr);
    entry["offset"] = problem.offset;
    entry["text"] = problem.text;
    problems.push_back(std::move(entry));
  }
  line["problems"] = std::move(problems);
  line["unlisted_problems"] = found.unlistedProblems;
  // These three fields appear only when a repair ran, so a script must test for them before
  // reading them. "repaired" can be false while "index_rebuilt" is true, since the index is
  // rebuilt even if the records needed no change.
  if (outcome.repair) {
    line["repaired"] = outcome.repair->changed;
    line["zeroed_bytes"] = outcome.repair->zeroedBytes;
    line["index_rebuilt"] = outcome.indexRebuilt;
  }
  // null where the channel keeps no index, "" where it agrees, else the
  // disagreement found before any repair.
  line["index_problem"] = outcome.index ? Json(outcome.index->problem) : Json(nullptr);
  return jsonLine(line);
}

// Check and repair share one path: open the channel, reach its bytes, fill an Outcome under the
// data lock, then report. The channel object is not used after the test, but its scope keeps it
// open while the bytes are examined; a channel lives only while some process holds it.
int runCheck(const Invocation& invocation, const LoadedLibrary& library) {
  const std::string& name = invocation.arguments[0];
  const std::optional<zelvik::Channel> channel = openHeldChannel(name, library);
  if (!channel) return kFailed;
  ChannelBytes bytes(name);
  if (!bytes) return fail(bytes.failure().sentence(name));

  // Shared by both branches below, so that a plain check and a repair judge the index alike. A
  // null base means there is no index to verify.
  const auto verdictOn = [](const ChannelView& view) -> std::optional<zelvik::IndexVerdict> {
    if (view.index.base == nullptr) return std::nullopt;
    return zelvik::verifyIndex(view.index, view.area);
  };
  // Each callback returns its findings by value, and the reports are written after the locked call
  // is over, so formatting and output never run inside it. An empty optional means the lock was
  // not taken.
  const std::optional<Outcome> outcome =
      invocation.hasFlag("repair") ? bytes.changeUnderDataLock([&](ChannelView view) {
        Outcome repaired;
        // Must come before the repair and the rebuild, which would otherwise wipe out the
        // disagreement that the report and the exit status are to show.
        repaired.index = verdictOn(view);
        // Tested before anything is written: without a journal the callback returns with the
        // records and the index untouched.
        if (view.journal.base == nullptr) {
          repaired.journalRefused = true;
          return repaired;
        }
        repaired.repair = zelvik::repairArea(view.area, view.journal, {view.index, nullptr});
        // Keeps the findings from before the repair. With one key stored twice, this run repairs
        // it and still returns kFailed; a second run that finds no damage returns kSucceeded.
        repaired.found = repaired.repair->found;
        if (view.index.base != nullptr) {
          // Follows repairArea because the index is built from the records that are left; built
          // earlier, it could refer to records the repair then drops.
          zelvik::rebuildIndex(view.index, view.area);
          repaired.indexRebuilt = true;
        }
        return repaired;
      })
                                   : bytes.underDataLock([&](ChannelView view) {
                                       // Filled by position, so the order of found, repair and
                                       // index in Outcome matters here; the two flags keep their
                                       // default of false.
                                       return Outcome{zelvik::checkArea(view.area), std::nullopt, verdictOn(view)};
                                     });
  if (!outcome) return fail("cannot take the data lock of channel " + inQuotes(name));
  // Has to precede the reports, because found was never filled in this case and its values would
  // say nothing about the channel.
  if (outcome->journalRefused) {
    return fail("cannot repair channel " + inQuotes(name) +
                ": the system refused the memory of its journal, through which a repair writes");
  }
  const std::string report = invocation.hasFlag("json") ? jsonReport(name, *outcome) : textReport(name, *outcome);
  writeOut(report);
  return outcome->whole() ? kSucceeded : kFailed;
}

}  // namespace

// The option names here are the strings that runCheck passes to hasFlag; change them in both
// places.
const Command& checkCommand() {
  static const Command command{
      .name = "check",
      .arguments = "CHANNEL",
      .fewestArguments = 1,
      .mostArguments = 1,
      .options = {flagOption("repair", "cut a damaged channel back to its whole records"), jsonOption()},
      .summary = "whether a channel's bytes are whole",
      .details =
          "Checks the bytes of CHANNEL under its data lock: the records cover the used\n"
          "bytes exactly, the count agrees, every record's check words agree with its\n"
          "lengths, no key repeats and no text holds a zero byte. Prints whether the\n"
          "channel is whole and where each problem lies; the exit status is 0 when it\n"
          "is whole and 1 when it is damaged. Damage is what a stray write into the\n"
          "memory leaves (a change that a killed process left cut short is completed\n"
          "from the channel's journal by the next one to take the lock, this check\n"
          "included); where a walk meets the damage it stops and says so (code -10),\n"
          "and where keys are found by walking, a damaged channel refuses new keys,\n"
          "since they would land where no search finds them. On Linux it also checks\n"
          "that the index of the keys agrees with the records. With --repair the\n"
          "records from the first damaged one on are dropped, the header is set to\n"
          "what is left, of a key stored twice only the later record (the newer\n"
          "store) is kept, what it did is printed, and the index is built afresh;\n"
          "the exit status stays 1. Use it when a call fails with code -10 or check reports\n"
          "damage, once the processes that wrote the channel are done with the pairs\n"
          "that will be dropped.",
      .run = runCheck,
  };
  return command;
}

}  // namespace zelvik_tool
