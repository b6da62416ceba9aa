// The UTF-16 forms of the channel, key/value, enumeration and registry
// exports. Each converts its text arguments and, where the result is a
// number, calls its ANSI form, which makes every check, takes every lock and
// writes every last error. Where the result is a text, it makes the ANSI
// form's argument checks and calls the same operation, whose status tells
// whether the text is the answer; that text is then widened into a pooled
// UTF-16 copy. A text argument that cannot be converted is null once
// converted and is refused as a bad argument, as a null one is.
#include <cstring>

#include "channels/handle_pool.h"
#include "channels/registry.h"
#include "exports/arguments.h"
#include "fault/fault_guard.h"
#include "frame/platform.h"
#include "operations/channel_by_position.h"
#include "operations/key_value.h"
#include "operations/pair_at_position.h"
#include "text/narrow_text.h"
#include "text/widen_text.h"

using namespace zelvik;

namespace {

// The result buffer of cacheChannelByPosW, overwritten by every call.
char16_t channelNameW[registry::kNameBytes];

// The text result rule: the operation's text as a new pooled UTF-16 copy
// when its status says it is the answer, else the empty text.
const char16_t* pooledWide(ChannelHandle& handle, TextResult result) {
  if (result.status != CACHE_OK) return emptyTextW;
  const size_t length = std::strlen(result.text);
  const auto* wide = static_cast<const char16_t*>(
      carvePooled(handle, sizeof(char16_t) * widenedUnits(length), [&result, length](void* room) {
        return widenTextInto(result.text, length, static_cast<char16_t*>(room));
      }));
  if (wide == nullptr) {
    // The copy could not be made: say so rather than leave a success with
    // an empty text.
    handle.lastError.set(CACHE_OUT_OF_MEMORY);
    return emptyTextW;
  }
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
  const NarrowedText narrowKey = narrowText(key);
  ChannelHandle* handle = handleOrReport(channel);
  if (handle == nullptr || !textsGiven(*handle, narrowKey.text())) return emptyTextW;
  return pooledWide(*handle, valueOf(*handle, narrowKey.text()));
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

// Guarded on its own as well: a fault in its own steps (widening and pooling
// the copy) is reported under its name, one inside the read of the key by
// cacheKeyA's guard.
ZELVIK_EXPORT const char16_t* ZELVIK_CALL cacheKeyW(zelvik_channel* channel, int32_t position) {
  return fault::runGuarded("cacheKeyW", static_cast<const char16_t*>(emptyTextW), [&] {
    ChannelHandle* handle = handleOrReport(channel);
    if (handle == nullptr) return static_cast<const char16_t*>(emptyTextW);
    return pooledWide(*handle, keyAtPosition(*handle, position));
  });
}

ZELVIK_EXPORT const char16_t* ZELVIK_CALL cacheValueW(zelvik_channel* channel, int32_t position) {
  ChannelHandle* handle = handleOrReport(channel);
  if (handle == nullptr) return emptyTextW;
  return pooledWide(*handle, valueAtPosition(*handle, position));
}

ZELVIK_EXPORT const char16_t* ZELVIK_CALL cacheChannelByPosW(int32_t position) {
  const TextResult name = channelNameAtPosition(position);
  channelNameW[0] = 0;
  if (name.status == CACHE_OK) {
    platform::widenFromSystemCodePage(name.text, channelNameW, static_cast<int>(registry::kNameBytes));
  }
  return channelNameW;
}

ZELVIK_EXPORT int32_t ZELVIK_CALL cacheChannelRemoveW(const char16_t* name) {
  return cacheChannelRemoveA(narrowText(name).text());
}

}  // extern "C"
