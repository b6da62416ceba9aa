#include "store/changes/compaction.h"

#include <algorithm>
#include <optional>

#include "store/changes/cursor_moves.h"

namespace zelvik {
namespace {

// The little work a step that only rewrites a header costs.
constexpr uint32_t kHeaderWork = layout::kKeyBytes;
// The least a due compaction does after a change: enough that a pass over a
// small channel ends within a few changes.
constexpr uint64_t kLeastWork = 4096;

// The hole words once the pass's hole of `size` bytes ends the used area and
// goes back to the tail: the pass is over, and the next starts at the first
// hole made behind it.
AreaWords passEnded(const AreaWords& words, int32_t usedBytes, uint32_t size) {
  AreaWords after = words;
  after.usedBytes = usedBytes;
  after.freedBytes -= size;
  after.passHole = words.restartHole;
  after.restartHole = 0;
  return after;
}

// The hole that ends the used area goes back to the tail: its header is
// cleared (its body already is).
uint32_t trimLastHole(RecordArea area, Journal journal, AreaCompanions kept, const UsedArea& used, uint32_t hole,
                      uint32_t size, const HandleCursors& cursors) {
  const MovesStep step = movesStepOf(area);
  const AreaWords after = passEnded(used.words, static_cast<int32_t>(hole - firstRecordOf(area)), size);
  makeChange(area, journal, used.words, hole, {hole, layout::kKeyBytes}, after, [](ImageWriter&) {},
             OpenSpan{kept, true, area});
  indexKeepsUsedBytes(kept.index, after.usedBytes);
  closeSpan(kept, true);
  cursor_moves::keep(cursors, step);
  cursor_moves::forgetBeyond(cursors, area.base + hole);
  return kHeaderWork;
}

// The hole at `next` joins the hole before it at `hole`.
uint32_t mergeHoles(RecordArea area, Journal journal, AreaCompanions kept, const UsedArea& used, uint32_t hole,
                    uint32_t size, uint32_t next, uint32_t nextSize, const HandleCursors& cursors) {
  const MovesStep step = movesStepOf(area);
  makeChange(area, journal, used.words, hole, {next, layout::kKeyBytes}, used.words,
             [&](ImageWriter& image) { image.holeHeader(size + nextSize); }, OpenSpan{kept, false, area});
  closeSpan(kept, false);
  cursor_moves::followSlide(cursors, step, area.base + next, area.base + next + 1, -static_cast<ptrdiff_t>(size));
  return kHeaderWork;
}

// The records from `from` up to `to` slide down over the hole of `size`
// bytes at `hole`, which moves up behind them, or goes back to the tail
// when they end the used area. The bytes the records leave are cleared, but
// for those the hole's new header covers.
uint32_t slideRecords(RecordArea area, Journal journal, AreaCompanions kept, const UsedArea& used, uint32_t hole,
                      uint32_t size, uint32_t from, uint32_t to, const HandleCursors& cursors) {
  const uint32_t run = to - from;
  const uint32_t newHole = hole + run;
  const bool endsArea = to == used.end;
  AreaWords after = used.words;
  if (endsArea) {
    after = passEnded(used.words, static_cast<int32_t>(newHole - firstRecordOf(area)), size);
  } else {
    after.passHole = newHole;
  }
  const uint32_t cleared = std::max(endsArea ? newHole : newHole + layout::kKeyBytes, from);
  const MovesStep step = movesStepOf(area);
  makeChange(
      area, journal, used.words, hole, {cleared, to - cleared}, after,
      [&](ImageWriter& image) {
        image.moved(from, to);
        if (!endsArea) image.holeHeader(size);
      },
      OpenSpan{kept, true, area});
  indexFollowMove(kept.index, area, from, to, -static_cast<int64_t>(size));
  indexKeepsUsedBytes(kept.index, after.usedBytes);
  closeSpan(kept, true);
  cursor_moves::followSlide(cursors, step, area.base + from, area.base + to, -static_cast<ptrdiff_t>(size));
  if (endsArea) cursor_moves::forgetBeyond(cursors, area.base + newHole);
  return run;
}

}  // namespace

uint32_t compactionStep(RecordArea area, Journal journal, AreaCompanions kept, const HandleCursors& cursors,
                        uint32_t slide) {
  if (area.format != AreaFormat::spaced) return 0;
  const UsedArea used = readUsedArea(area);
  if (!used.plausible || used.words.freedBytes == 0) return 0;
  const uint32_t hole = used.words.passHole;
  const std::optional<RecordLengths> holeLengths = wholeRecordAt(area, hole, used.end);
  if (!holeLengths || !isHole(area.base + hole, *holeLengths) || !entryWordsAgree(area.base + hole, *holeLengths)) {
    return 0;
  }
  const auto size = static_cast<uint32_t>(holeLengths->recordSize());
  const uint32_t next = hole + size;
  if (next == used.end) return trimLastHole(area, journal, kept, used, hole, size, cursors);

  RecordWalk walk(area, next, used.end);
  std::optional<AreaEntry> entry = walk.next();
  if (!entry) return 0;
  if (entry->hole) return mergeHoles(area, journal, kept, used, hole, size, next, entry->size(), cursors);
  // The run of records behind the hole, up to the next hole, the end, or
  // `slide` bytes.
  uint32_t to = walk.offset();
  while (to - next < slide) {
    RecordWalk ahead = walk;
    const std::optional<AreaEntry> more = ahead.next();
    if (!more || more->hole) break;
    walk = ahead;
    to = walk.offset();
  }
  return slideRecords(area, journal, kept, used, hole, size, next, to, cursors);
}

bool compactForTail(RecordArea area, Journal journal, AreaCompanions kept, const HandleCursors& cursors, uint64_t tail) {
  while (tailOf(area, readUsedArea(area)) < tail) {
    if (compactionStep(area, journal, kept, cursors) == 0) return false;
  }
  return true;
}

void paceCompaction(RecordArea area, Journal journal, AreaCompanions kept, const HandleCursors& cursors,
                    uint64_t changedBytes) {
  if (area.format != AreaFormat::spaced) return;
  const UsedArea used = readUsedArea(area);
  const uint64_t freed = used.words.freedBytes;
  if (!used.plausible || freed == 0) return;
  const uint64_t held = used.end - firstRecordOf(area);
  const uint64_t tail = tailOf(area, used);
  // A pass slides every record behind its hole, each with a write of its
  // index slot at a random place, and gives back what the holes took: it
  // waits until they took twice the records' bytes, so that it slides half
  // a byte for every byte it gives back, and holes of less than a page are
  // not worth a pass in a channel of few records, whose walk passes them in
  // a few steps.
  if (freed < std::max(2 * (held - freed), kLeastWork) && freed < tail) return;
  // What the pass still has to slide, against the tail that is left: the
  // pass keeps ahead of the changes that eat into the tail, with room to
  // spare.
  const uint64_t behind = used.end - used.words.passHole;
  const uint64_t paced = 2 * changedBytes * behind / std::max<uint64_t>(tail, 1);
  const uint64_t budget = std::max({kLeastWork, 4 * changedBytes, paced});
  for (uint64_t done = 0; done < budget;) {
    const uint64_t left = std::min<uint64_t>(budget - done, kSlideBytes);
    const uint32_t work = compactionStep(area, journal, kept, cursors, static_cast<uint32_t>(left));
    if (work == 0) return;
    done += work;
  }
}

}  // namespace zelvik
