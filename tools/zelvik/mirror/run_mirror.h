// zelvik mirror: keeps a channel and a Redis hash in step, both ways.
//
// Every interval the mirror looks at the channel and sends what local
// processes changed to Redis; between two looks it waits on the hash's
// stream for the changes of other mirrors and stores them here. Redis is the
// judge: a change is made there by a script, in the order changes arrive,
// and every mirror stores what the hash holds. At the start, and after each
// time Redis could not be reached, the mirror compares the whole hash with
// the channel, which also serves when Redis came back without its data.
#pragma once

#include "host/loaded_library.h"
#include "mirror/mirror_settings.h"

namespace zelvik_tool {

// A mirror from start to end: it holds the channel open, reaches Redis and
// merges, and then (unless once) keeps them in step until an interrupt.
// Returns the exit status; what went wrong is told on the way.
int runMirror(const MirrorSettings& settings, const LoadedLibrary& library);

}  // namespace zelvik_tool
