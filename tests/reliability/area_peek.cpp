/*
 * Turns a channel's handle into views of its mapped area and index, and walks, overwrites,
 * verifies or repairs the bytes through them. Each call fetches its views from the handle again,
 * so nothing is kept here between calls.
 */
#include "reliability/area_peek.h"

#include "channels/channel_handle.h"
#include "store/index/key_index.h"

namespace zelvik::test {

RecordArea areaOf(zelvik_channel* channel) { return ChannelHandle::from(channel)->areaWithoutLock(); }

KeyIndex indexOf(zelvik_channel* channel) { return ChannelHandle::from(channel)->indexWithoutLock(); }

uint32_t offsetOfKey(zelvik_channel* channel, std::string_view key) {
  const RecordArea area = areaOf(channel);
  RecordWalk walk(area, readUsedArea(area));
  while (const std::optional<AreaEntry> record = walk.nextRecord()) {
    if (record->key() == key) return record->offset;
  }
  // No record can start at 0, since the header lies there, so 0 is free to mean a miss.
  return 0;
}

uint32_t usedEndOf(zelvik_channel* channel) {
  const RecordArea area = areaOf(channel);
  // The stored count is signed: a damaged -1 wraps in the unsigned sum, so a first record at 20
  // gives 19.
  return firstRecordOf(area) + static_cast<uint32_t>(loadUsedBytes(area.base));
}

void storeHoleWords(zelvik_channel* channel, uint32_t freedBytes, uint32_t passHole) {
  const RecordArea area = areaOf(channel);
  if (area.format != AreaFormat::spaced) return;
  storeU32(area.base + layout::kFreedBytes, freedBytes);
  storeU32(area.base + layout::kPassHole, passHole);
}

std::string indexProblemOf(zelvik_channel* channel) {
  const ChannelHandle* handle = ChannelHandle::from(channel);
  const KeyIndex index = indexOf(channel);
  if (index.base == nullptr) return "";
  const IndexVerdict verdict = verifyIndex(index, handle->areaWithoutLock());
  if (!verdict.agrees) return verdict.problem;
  // An index that is not ready agrees with any area; after the changes of a
  // run it should be ready again, whatever writer died in between.
  if (!indexUsable(index, readUsedArea(handle->areaWithoutLock()))) return "the index cannot answer lookups";
  return "";
}

void repairChannelBytes(zelvik_channel* channel) NO_THREAD_SAFETY_ANALYSIS {
  const ChannelHandle* handle = ChannelHandle::from(channel);
  // The area comes first because the index is built from the records left in it; the other way
  // round, the index could still name records that the repair cuts away.
  repairArea(handle->areaWithoutLock(), handle->journal);
  rebuildIndex(handle->indexWithoutLock(), handle->areaWithoutLock());
}

}  // namespace zelvik::test
