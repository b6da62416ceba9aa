#include "reliability/area_peek.h"

#include "channels/channel_handle.h"
#include "store/key_index.h"

namespace zelvik::test {

RecordArea areaOf(zelvik_channel* channel) { return ChannelHandle::from(channel)->areaWithoutLock(); }

void repairChannelBytes(zelvik_channel* channel) {
  const ChannelHandle* handle = ChannelHandle::from(channel);
  repairArea(handle->areaWithoutLock());
  rebuildIndex(handle->indexWithoutLock(), handle->areaWithoutLock());
}

}  // namespace zelvik::test
