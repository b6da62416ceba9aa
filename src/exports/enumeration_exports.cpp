// Entry points of positional enumeration: the number of pairs, and the key
// or the value at a position from 0 to that number less one, each under its
// fault guard.
#include "exports/arguments.h"
#include "operations/pair_at_position.h"
#include "operations/pair_count.h"

using namespace zelvik;

extern "C" {

ZELVIK_EXPORT int32_t ZELVIK_CALL cacheCount(zelvik_channel* channel) {
  return countPairs(ChannelHandle::from(channel));
}

ZELVIK_EXPORT const char* ZELVIK_CALL cacheKeyA(zelvik_channel* channel, int32_t position) {
  ChannelHandle* handle = handleOrReport(channel);
  if (handle == nullptr) return emptyText;
  return keyAtPosition(*handle, position).text;
}

ZELVIK_EXPORT const char* ZELVIK_CALL cacheValueA(zelvik_channel* channel, int32_t position) {
  ChannelHandle* handle = handleOrReport(channel);
  if (handle == nullptr) return emptyText;
  return valueAtPosition(*handle, position).text;
}

}  // extern "C"
