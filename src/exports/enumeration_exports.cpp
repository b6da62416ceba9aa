// Entry points of positional enumeration: the key or the value at a
// position, walked from the handle's cursor under the fault guard.
#include "exports/arguments.h"
#include "operations/pair_at_position.h"

using namespace zelvik;

extern "C" {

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
