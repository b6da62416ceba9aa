// Entry points of the atomic updates, both forms.
#include "exports/arguments.h"
#include "operations/atomic_update.h"
#include "text/narrow_text.h"

using namespace zelvik;

extern "C" {

ZELVIK_EXPORT int32_t ZELVIK_CALL cacheIncrementA(zelvik_channel* channel, const char* key, int64_t delta,
                                                 int64_t* result) {
  ChannelHandle* handle = handleOrReport(channel);
  if (handle == nullptr || !textsGiven(*handle, key)) return CACHE_BAD_ARGUMENT;
  int64_t sum = 0;
  const int32_t status = incrementPair(*handle, key, delta, sum);
  if (status == CACHE_OK && result != nullptr) *result = sum;
  return status;
}

// A null `expected` asks for the key to be absent; `value` and `key` must be
// given.
ZELVIK_EXPORT int32_t ZELVIK_CALL cacheCompareSetA(zelvik_channel* channel, const char* key, const char* expected,
                                                  const char* value) {
  ChannelHandle* handle = handleOrReport(channel);
  if (handle == nullptr || !textsGiven(*handle, key, value)) return CACHE_BAD_ARGUMENT;
  return compareAndSetPair(*handle, key, expected ? std::optional<std::string_view>(expected) : std::nullopt, value);
}

ZELVIK_EXPORT int32_t ZELVIK_CALL cacheIncrementW(zelvik_channel* channel, const char16_t* key, int64_t delta,
                                                 int64_t* result) {
  return cacheIncrementA(channel, narrowText(key).text(), delta, result);
}

ZELVIK_EXPORT int32_t ZELVIK_CALL cacheCompareSetW(zelvik_channel* channel, const char16_t* key,
                                                  const char16_t* expected, const char16_t* value) {
  const NarrowedText narrowExpected = narrowText(expected);
  // An expected text that could not be converted is refused, never taken
  // for the null that asks for an absent key.
  if (expected != nullptr && narrowExpected.text() == nullptr) {
    ChannelHandle* handle = handleOrReport(channel);
    if (handle != nullptr) handle->lastError.set(CACHE_BAD_ARGUMENT);
    return CACHE_BAD_ARGUMENT;
  }
  const NarrowedText narrowKey = narrowText(key);
  const NarrowedText narrowValue = narrowText(value);
  return cacheCompareSetA(channel, narrowKey.text(), narrowExpected.text(), narrowValue.text());
}

}  // extern "C"
