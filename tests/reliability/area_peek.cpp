#include "reliability/area_peek.h"

#include "channels/channel_handle.h"

namespace zelvik::test {

RecordArea areaOf(zelvik_channel* channel) { return ChannelHandle::from(channel)->area; }

}  // namespace zelvik::test
