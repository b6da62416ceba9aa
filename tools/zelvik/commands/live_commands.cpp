// watch and hold: commands that run until they are interrupted.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "commands/command_list.h"
#include "commands/shared_options.h"
#include "host/host.h"
#include "host/interrupt.h"
#include "inspect/channel_usage.h"
#include "inspect/open_channel.h"
#include "output/messages.h"
#include "output/pair_output.h"
#include "output/snapshot.h"
#include "output/standard_output.h"
#include "util/counted.h"

namespace zelvik_tool {
namespace {

constexpr int32_t kDefaultIntervalMs = 500;

// A frame is drawn over the last one from the top left corner, each line
// cleared from its end on, so that a line shorter than the one it replaces
// leaves none of that one's characters behind, and the screen is cleared
// below the frame, where a longer frame had lines. No blank flash between
// frames.
constexpr const char* kCursorHome = "\x1b[H";
constexpr const char* kClearToLineEnd = "\x1b[K";
constexpr const char* kClearToEnd = "\x1b[J";
constexpr const char* kClearScreen = "\x1b[2J";

// A "*" for each row whose key is new or whose value changed since the
// last frame; none on the first frame.
std::vector<std::string> changeMarks(const std::vector<PairRow>& rows,
                                     const std::map<std::string, std::string>* before) {
  std::vector<std::string> marks;
  for (const PairRow& row : rows) {
    const bool changed = before && (!before->count(row.key) || before->at(row.key) != row.value);
    marks.push_back(changed ? "*" : "");
  }
  return marks;
}

std::string drawnInPlace(const std::string& frame) {
  std::string out = kCursorHome;
  for (size_t start = 0; start < frame.size();) {
    const size_t end = std::min(frame.find('\n', start), frame.size());
    out.append(frame, start, end - start).append(kClearToLineEnd).append("\n");
    start = end + 1;
  }
  return out + kClearToEnd;
}

// Each frame and each line of `hold` is seen at once, also through a pipe.
void print(const std::string& text) {
  writeOut(text);
  std::fflush(stdout);
}

int runWatch(const Invocation& invocation, const LoadedLibrary& library) {
  const std::string& name = invocation.arguments[0];
  const int32_t intervalMs = invocation.number("interval", kDefaultIntervalMs);
  const int32_t frames = invocation.number("frames", 0);
  catchInterrupts();
  std::optional<OpenedChannel> opened = openChannel(name, library);
  if (!opened) return kFailed;
  if (!opened->before.held)
    note("no other process held channel " + inQuotes(name) + " open; watching it keeps it open");

  const bool inPlace = host::outputIsTerminal();
  if (inPlace) {
    host::prepareTerminal();
    print(kClearScreen);
  }
  std::map<std::string, std::string> before;
  for (int32_t frame = 0; !interrupted() && (frames == 0 || frame < frames); ++frame) {
    if (frame > 0) pauseUnlessInterrupted(intervalMs);
    if (interrupted()) break;
    const zelvik::Result<std::vector<PairRow>> rows = readPairs(opened->channel);
    if (!rows) return fail(operationFailure(name, "reading the pairs", rows.status), rows.status);
    const std::vector<std::string> marks = changeMarks(*rows, frame > 0 ? &before : nullptr);
    // In place, the rows are cut to the terminal's width: a line that wrapped
    // would push the frame down and leave the old one showing above it.
    const std::string text = "channel " + inQuotes(name) + ": " +
                             zelvik::counted(static_cast<int64_t>(rows->size()), "pair") + ", every " +
                             std::to_string(intervalMs) + " ms; * = changed; Ctrl-C ends\n\n" +
                             pairTable(*rows, inPlace ? host::terminalColumns() : 0, &marks);
    print(inPlace ? drawnInPlace(text) : text + "\n");
    before.clear();
    for (const PairRow& row : *rows) before[row.key] = row.value;
  }
  return kSucceeded;
}

int runHold(const Invocation& invocation, const LoadedLibrary& library) {
  const std::string& name = invocation.arguments[0];
  const int32_t megabytes = invocation.number("size", kDefaultMegabytes);
  catchInterrupts();
  std::optional<OpenedChannel> opened = openChannel(name, library, megabytes);
  if (!opened) return kFailed;
  if (opened->before.held) {
    std::string problem;
    const std::optional<Usage> usage = measureUsage(name, problem);
    const std::string size = usage ? " with " + std::to_string(usage->sizeBytes >> 20) + " MiB" : "";
    print("holding channel " + inQuotes(name) + ", which was open already" + size + " (the size it was made with)\n");
  } else {
    print("holding channel " + inQuotes(name) + ", made now with " + std::to_string(megabytes) + " MiB\n");
  }
  print("it stays open until Ctrl-C\n");
  while (!interrupted()) pauseUnlessInterrupted(1000);
  opened->channel.close();
  print("released channel " + inQuotes(name) + "\n");
  return kSucceeded;
}

}  // namespace

const Command& watchCommand() {
  static const Command command{
      .name = "watch",
      .arguments = "CHANNEL",
      .fewestArguments = 1,
      .mostArguments = 1,
      .options = {numberOption("interval", "MS", "milliseconds between two frames (default 500)", 10, 3600000),
                  numberOption("frames", "N", "stop after N frames (default: until Ctrl-C)", 1, 1000000)},
      .summary = "a live view of a channel",
      .details =
          "Shows the pairs of CHANNEL with their ages and redraws them in place every\n"
          "MS milliseconds; a * marks a pair whose value changed since the frame\n"
          "before. Ctrl-C ends it. When the output is no terminal, the frames follow\n"
          "each other, values whole. Watching holds the channel open.",
      .run = runWatch,
  };
  return command;
}

const Command& holdCommand() {
  static const Command command{
      .name = "hold",
      .arguments = "CHANNEL",
      .fewestArguments = 1,
      .mostArguments = 1,
      .options = {sizeOption()},
      .summary = "keeps a channel open until interrupted",
      .details =
          "Opens CHANNEL, making it when no process holds it, and keeps it open until\n"
          "Ctrl-C, SIGTERM or, on Linux, the SIGHUP of a closing terminal, and then\n"
          "closes it: a channel, and every pair in it, lives only while some process\n"
          "holds it open. The size applies only when the channel is made now.",
      .run = runHold,
  };
  return command;
}

}  // namespace zelvik_tool
