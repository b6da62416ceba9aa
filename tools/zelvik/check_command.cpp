// check: whether a channel's bytes keep every rule of the record layout, and
// with --repair the cut back to the whole records.
#include <cstdio>
#include <optional>
#include <string>

#include "channel_bytes.h"
#include "commands.h"
#include "json_text.h"
#include "messages.h"
#include "open_channel.h"
#include "store/area_check.h"

namespace zelvik_tool {
namespace {

using zelvik::AreaProblemKind;

// The name of each kind of problem in JSON, a word for scripts to match.
const char* kindName(AreaProblemKind kind) {
  // The switch has no default, so a compiler that warns about unhandled enumerators can point out
  // a new kind that has no word here. A value that matches no case leaves the switch and gets the
  // word after it.
  switch (kind) {
    case AreaProblemKind::RegionTooSmall: return "region_too_small";
    case AreaProblemKind::UsedBytesNegative: return "used_bytes_negative";
    case AreaProblemKind::UsedBytesPastRegion: return "used_bytes_past_region";
    case AreaProblemKind::RecordCountNegative: return "record_count_negative";
    case AreaProblemKind::HeaderCutShort: return "header_cut_short";
    case AreaProblemKind::RecordPastUsedEnd: return "record_past_used_end";
    case AreaProblemKind::CheckWordsDisagree: return "check_words_disagree";
    case AreaProblemKind::ZeroByteInText: return "zero_byte_in_text";
    case AreaProblemKind::DuplicateKey: return "duplicate_key";
    case AreaProblemKind::CountDisagrees: return "count_disagrees";
  }
  return "unknown";
}

// What a check found, and with --repair what the repair did.
struct Outcome {
  // With --repair this is a copy of the repair's own `found`, so the reports and the exit status
  // read the same field in both modes.
  zelvik::AreaCheck found;
  // Empty without --repair. Both reports add their repair part by testing this, not by looking at
  // the flag again.
  std::optional<zelvik::AreaRepair> repair;
};

// The two descriptions are joined as they come, with no separator or newline added here.
std::string textReport(const std::string& name, const Outcome& outcome) {
  std::string text = "channel " + inQuotes(name) + " " + zelvik::describeCheck(outcome.found);
  if (outcome.repair) text += zelvik::describeRepair(*outcome.repair);
  return text;
}

// Builds one object for the whole check. "repaired" and "zeroed_bytes" exist only after --repair,
// so a script has to test for them, while "problems" is there even when it is an empty array.
std::string jsonReport(const std::string& name, const Outcome& outcome) {
  const zelvik::AreaCheck& found = outcome.found;
  Json line;
  putText(line, "channel", name);
  line["whole"] = found.whole();
  line["pairs"] = found.recordCount;
  line["used_bytes"] = found.usedBytes;
  line["size_bytes"] = found.regionSize;
  line["whole_pairs"] = found.wholeRecords;
  line["whole_bytes"] = found.wholeBytes;
  Json problems = Json::array();
  for (const zelvik::AreaProblem& problem : found.problems) {
    Json entry;
    entry["kind"] = kindName(problem.kind);
    // A negative position becomes null, so -1 is written as null, while 0, the first valid
    // position, stays a number.
    entry["position"] = problem.position >= 0 ? Json(problem.position) : Json(nullptr);
    entry["offset"] = problem.offset;
    entry["text"] = problem.text;
    problems.push_back(std::move(entry));
  }
  line["problems"] = std::move(problems);
  // The number of problems that the list above leaves out, so the array's length alone is not the
  // total.
  line["unlisted_problems"] = found.unlistedProblems;
  if (outcome.repair) {
    line["repaired"] = outcome.repair->changed;
    line["zeroed_bytes"] = outcome.repair->zeroedBytes;
  }
  return jsonLine(line);
}

}  // namespace

// Reads arguments[0] without a test, which relies on the command's entry asking for exactly one
// argument and on the parser having checked that before the command runs.
int runCheck(const Invocation& invocation, const LoadedLibrary& library) {
  const std::string& name = invocation.arguments[0];
  // The channel stays in scope until the function returns, so it outlives every look at the bytes
  // below.
  const std::optional<zelvik::Channel> channel = openHeldChannel(name, library);
  if (!channel) return kFailed;
  ChannelBytes bytes(name);
  if (!bytes) return fail(bytes.failure().sentence(name));

  const bool repair = invocation.hasFlag("repair");
  // Check or repair runs inside the lock and hands back an Outcome. The report is built and
  // written after the call, so slow output does not prolong the work done in the callback. An
  // empty result means that the lock was not taken.
  const std::optional<Outcome> outcome = bytes.underDataLock([&](zelvik::RecordArea area) {
    if (!repair) return Outcome{zelvik::checkArea(area), std::nullopt};
    zelvik::AreaRepair repaired = zelvik::repairArea(area);
    return Outcome{repaired.found, repaired};
  });
  if (!outcome) return fail("cannot take the data lock of channel " + inQuotes(name));
  const std::string report = invocation.hasFlag("json") ? jsonReport(name, *outcome) : textReport(name, *outcome);
  // Written by length, so the report goes out as it was built and nothing is added at its end.
  std::fwrite(report.data(), 1, report.size(), stdout);
  // As fsck does, damage found fails the command, also when it was cut away.
  return outcome->found.whole() ? kSucceeded : kFailed;
}

}  // namespace zelvik_tool
