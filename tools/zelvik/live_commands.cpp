// watch and hold: commands that run until they are interrupted.
#include <cstdio>
#include <map>
#include <string>

#include "commands.h"
#include "host.h"
#include "interrupt.h"
#include "messages.h"
#include "open_channel.h"
#include "pair_output.h"
#include "snapshot.h"

namespace zelvik_tool {
namespace {

constexpr int32_t kDefaultIntervalMs = 500;

// Home, then clear from the cursor to the end of the screen: the frame is
// redrawn over the last one without a blank flash in between.
constexpr const char* kCursorHome = "\x1b[H";
constexpr const char* kClearToEnd = "\x1b[J";
constexpr const char* kClearScreen = "\x1b[2J";

// A "*" for each row whose key is new or whose value changed since the
// last frame; none on the first frame.
std::vector<std::string> changeMarks(const std::vector<PairRow>& rows,
                                     const std::map<std::string, std::string>* before) {
  // A null `before` means that there is no earlier frame, while an empty map means that the
  // earlier frame had no pairs: a first pair appearing in an empty channel is therefore marked.
  // Marks keep the order of the rows, one for each, which is how the table matches them. A deleted
  // key has no row and so leaves no mark.
  std::vector<std::string> marks;
  for (const PairRow& row : rows) {
    // The count comes first because at() throws for a key that the map lacks.
    const bool changed = before && (!before->count(row.key) || before->at(row.key) != row.value);
    marks.push_back(changed ? "*" : "");
  }
  return marks;
}

// Writes by length, so a zero byte in the text does not cut it short, and flushes so that a frame
// shows at once even when stdout is a pipe.
void print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int runWatch(const Invocation& invocation, const zelvik::Exports& exports) {
  const std::string& name = invocation.arguments[0];
  const int32_t intervalMs = invocation.value("interval", kDefaultIntervalMs);
  // 0 sets no limit. With 3, frames 0, 1 and 2 are shown.
  const int32_t frames = invocation.value("frames", 0);
  catchInterrupts();
  std::optional<OpenedChannel> opened = openChannel(name, exports);
  if (!opened) return kFailed;
  if (!opened->heldElsewhere)
    std::fprintf(stderr, "zelvik: note: no other process held channel %s open; watching it keeps it open\n",
                 quoted(name).c_str());

  // Into a file or pipe the frames follow one another as plain text, without the cursor sequences.
  const bool inPlace = host::outputIsTerminal();
  if (inPlace) {
    host::prepareTerminal();
    print(kClearScreen);
  }
  std::map<std::string, std::string> before;
  for (int32_t frame = 0; !interrupted() && (frames == 0 || frame < frames); ++frame) {
    // The pause stands before each frame but the first, so none follows the last: 3 frames at 500
    // ms pause twice, about a second in all.
    if (frame > 0) pauseUnlessInterrupted(intervalMs);
    // An interrupt during the pause ends the watch without one more frame.
    if (interrupted()) break;
    const zelvik::Result<std::vector<PairRow>> rows = readPairs(opened->channel);
    if (!rows) return fail(operationFailure(name, "reading the pairs", rows.status), rows.status);
    // The first frame passes null, since the still empty map would mark every row as new.
    const std::vector<std::string> marks = changeMarks(*rows, frame > 0 ? &before : nullptr);
    std::string text = "channel " + quoted(name) + ": " + std::to_string(rows->size()) + " pairs, every " +
                       std::to_string(intervalMs) + " ms; * = changed; Ctrl-C ends\n\n" + pairTable(*rows, &marks);
    print(inPlace ? kCursorHome + text + kClearToEnd : text + "\n");
    // Emptied first, so that a key which is deleted and later returns counts as new, even with its
    // old value.
    before.clear();
    for (const PairRow& row : *rows) before[row.key] = row.value;
  }
  return kSucceeded;
}

int runHold(const Invocation& invocation, const zelvik::Exports& exports) {
  const std::string& name = invocation.arguments[0];
  const int32_t megabytes = invocation.value("size", kDefaultMegabytes);
  // Set up before the channel is opened, so that the loop below can end on Ctrl-C and the release
  // still runs.
  catchInterrupts();
  std::optional<OpenedChannel> opened = openChannel(name, exports, megabytes);
  if (!opened) return kFailed;
  if (opened->heldElsewhere) {
    print("holding channel " + quoted(name) + ", which was open already (its size is the one it was made with)\n");
  } else {
    print("holding channel " + quoted(name) + ", made now with " + std::to_string(megabytes) + " MiB\n");
  }
  print("it stays open until Ctrl-C\n");
  while (!interrupted()) pauseUnlessInterrupted(1000);
  // Closed here and not left to the end of the function, so that the message comes after the
  // release.
  opened->channel.close();
  print("released channel " + quoted(name) + "\n");
  return kSucceeded;
}

}  // namespace zelvik_tool
