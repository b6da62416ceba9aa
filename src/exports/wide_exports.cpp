// The UTF-16 forms of the channel, key/value, enumeration and registry
// exports. Each converts its text arguments, calls its ANSI form, which makes
// every check, takes every lock and writes every last error, and turns a text
// result into a pooled UTF-16 copy. A text argument that cannot be converted
// reaches the ANSI form as null and is refused there as a bad argument.
#include "channels/channel_handle.h"
#include "fault/fault_guard.h"
#include "frame/errors.h"
#include "frame/platform.h"
#include "channels/handle_pool.h"
#include "text/narrow_text.h"
#include "text/widen_text.h"

using namespace zelvik;

namespace {

// The result buffer of cacheChannelByPosW, overwritten by every call.
char16_t channelNameW[64];

// The text result rule: the ANSI form's result as a new pooled UTF-16 copy
// when it succeeded, else the empty text.
const char16_t* pooledWide(zelvik_channel* channel, const char* result) {
  if (channel == nullptr) return emptyTextW;
  ChannelHandle& handle = *ChannelHandle::from(channel);
  if (handle.lastError.get() != CACHE_OK) return emptyTextW;
  char16_t* wide = widenText(result);
  if (wide == nullptr) {
    // The copy could not be made: say so rather than leave a success with
    // an empty text.
    handle.lastError.set(CACHE_OUT_OF_MEMORY);
    return emptyTextW;
  }
  poolAdd(handle, wide);
  return wide;
}

}  // namespace

extern "C" {

ZELVIK_EXPORT zelvik_channel* ZELVIK_CALL cacheInitW(const char16_t* name, int32_t megabytes) {
  return cacheInitA(narrowText(name).text(), megabytes);
}

ZELVIK_EXPORT int32_t ZELVIK_CALL cacheSetW(zelvik_channel* channel, const char16_t* key, const char16_t* value) {
  const NarrowedText narrowKey = narrowText(key);
  const NarrowedText narrowValue = narrowText(value);
  return cacheSetA(channel, narrowKey.text(), narrowValue.text());
}

ZELVIK_EXPORT const char16_t* ZELVIK_CALL cacheGetW(zelvik_channel* channel, const char16_t* key) {
  return pooledWide(channel, cacheGetA(channel, narrowText(key).text()));
}

ZELVIK_EXPORT int32_t ZELVIK_CALL cacheGetIntW(zelvik_channel* channel, const char16_t* key) {
  return cacheGetIntA(channel, narrowText(key).text());
}

ZELVIK_EXPORT double ZELVIK_CALL cacheGetDoubleW(zelvik_channel* channel, const char16_t* key) {
  return cacheGetDoubleA(channel, narrowText(key).text());
}

ZELVIK_EXPORT int32_t ZELVIK_CALL cacheLastUpdateW(zelvik_channel* channel, const char16_t* key) {
  return cacheLastUpdateA(channel, narrowText(key).text());
}

ZELVIK_EXPORT int32_t ZELVIK_CALL cacheDeleteW(zelvik_channel* channel, const char16_t* key) {
  return cacheDeleteA(channel, narrowText(key).text());
}

ZELVIK_EXPORT int32_t ZELVIK_CALL cacheWipeW(zelvik_channel* channel, const char16_t* prefix) {
  return cacheWipeA(channel, narrowText(prefix).text());
}

ZELVIK_EXPORT int32_t ZELVIK_CALL cacheExistsW(zelvik_channel* channel, const char16_t* key) {
  return cacheExistsA(channel, narrowText(key).text());
}

// Guarded on its own as well: a fault in its own steps is reported under its
// name, one inside cacheKeyA by cacheKeyA's guard.
ZELVIK_EXPORT const char16_t* ZELVIK_CALL cacheKeyW(zelvik_channel* channel, int32_t position) {
  return fault::runGuarded("cacheKeyW", static_cast<const char16_t*>(emptyTextW),
                           [&] { return pooledWide(channel, cacheKeyA(channel, position)); });
}

ZELVIK_EXPORT const char16_t* ZELVIK_CALL cacheValueW(zelvik_channel* channel, int32_t position) {
  return pooledWide(channel, cacheValueA(channel, position));
}

ZELVIK_EXPORT const char16_t* ZELVIK_CALL cacheChannelByPosW(int32_t position) {
  const char* name = cacheChannelByPosA(position);
  channelNameW[0] = 0;
  if (processLastError.get() == CACHE_OK) platform::widenFromSystemCodePage(name, channelNameW, 64);
  return channelNameW;
}

ZELVIK_EXPORT int32_t ZELVIK_CALL cacheChannelRemoveW(const char16_t* name) {
  return cacheChannelRemoveA(narrowText(name).text());
}

}  // extern "C"
