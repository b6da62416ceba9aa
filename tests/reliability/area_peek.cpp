#include "reliability/area_peek.h"

#include "channels/channel_handle.h"
#include "store/index/key_index.h"

namespace zelvik::test {

RecordArea areaOf(zelvik_channel* channel) { return ChannelHandle::from(channel)->areaWithoutLock(); }

KeyIndex indexOf(zelvik_channel* channel) { return ChannelHandle::from(channel)->indexWithoutLock(); }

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
  repairArea(handle->areaWithoutLock(), handle->journal);
  rebuildIndex(handle->indexWithoutLock(), handle->areaWithoutLock());
}

}  // namespace zelvik::test
