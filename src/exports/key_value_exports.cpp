// Entry points of the key/value operations.
#include "exports/arguments.h"
#include "fault/fault_guard.h"
#include "operations/key_value.h"
#include "channels/string_pool.h"

using namespace zelvik;

extern "C" {

// Each entry point turns the caller's channel pointer into a handle, checks that the texts were
// given, and passes the work to the key/value operations. A refused argument ends the call before
// any stored pair is touched. Set is the one call here that takes the data lock itself, inside a
// fault guard; the others leave locking to the operation they call.
ZELVIK_EXPORT int32_t ZELVIK_CALL cacheSetA(zelvik_channel* channel, const char* key, const char* value) {
  ChannelHandle* handle = handleOrReport(channel);
  if (handle == nullptr) return CACHE_BAD_ARGUMENT;
  if (!textsGiven(*handle, key, value)) return CACHE_BAD_ARGUMENT;
  // A set cut short by a fault did not complete, so it reports a failure;
  // it touches no last error, since the handle itself may be what faulted.
  return fault::runGuarded("cacheSetA", CACHE_BAD_ARGUMENT, [&] {
    // storePairLocked relies on its caller holding this lock, so a failed wait must return before
    // the store.
    if (!fault::takeLock(handle->dataLock)) return failWithSystemError(*handle);
    const int32_t result = storePairLocked(*handle, key, value);
    fault::releaseLock(handle->dataLock);
    return result;
  });
}

ZELVIK_EXPORT const char* ZELVIK_CALL cacheGetA(zelvik_channel* channel, const char* key) {
  ChannelHandle* handle = handleOrReport(channel);
  // The null test has to come first, since textsGiven is passed the dereferenced handle.
  if (handle == nullptr || !textsGiven(*handle, key)) return emptyText;
  return valueOf(*handle, key).text;
}

ZELVIK_EXPORT int32_t ZELVIK_CALL cacheGetIntA(zelvik_channel* channel, const char* key) {
  ChannelHandle* handle = handleOrReport(channel);
  // 0 can also be a stored number, so the result alone doesn't show a failure.
  if (handle == nullptr || !textsGiven(*handle, key)) return 0;
  return integerValueOf(*handle, key);
}

ZELVIK_EXPORT double ZELVIK_CALL cacheGetDoubleA(zelvik_channel* channel, const char* key) {
  ChannelHandle* handle = handleOrReport(channel);
  if (handle == nullptr || !textsGiven(*handle, key)) return 0.0;
  return decimalValueOf(*handle, key);
}

ZELVIK_EXPORT int32_t ZELVIK_CALL cacheLastUpdateA(zelvik_channel* channel, const char* key) {
  ChannelHandle* handle = handleOrReport(channel);
  // 0 is ambiguous here too: a pair read in the same tick as its store has an age of 0.
  if (handle == nullptr || !textsGiven(*handle, key)) return 0;
  return static_cast<int32_t>(millisecondsSinceStore(*handle, key));
}

ZELVIK_EXPORT int32_t ZELVIK_CALL cacheDeleteA(zelvik_channel* channel, const char* key) {
  ChannelHandle* handle = handleOrReport(channel);
  if (handle == nullptr || !textsGiven(*handle, key)) return CACHE_BAD_ARGUMENT;
  return deletePair(*handle, key);
}

ZELVIK_EXPORT int32_t ZELVIK_CALL cacheWipeA(zelvik_channel* channel, const char* prefix) {
  ChannelHandle* handle = handleOrReport(channel);
  if (handle == nullptr || !textsGiven(*handle, prefix)) return CACHE_BAD_ARGUMENT;
  // An empty prefix matches every key. Pairs go one at a time, each its own change, so a wipe cut
  // short can leave the later ones.
  return wipePrefix(*handle, prefix);
}

ZELVIK_EXPORT int32_t ZELVIK_CALL cacheExistsA(zelvik_channel* channel, const char* key) {
  ChannelHandle* handle = handleOrReport(channel);
  if (handle == nullptr || !textsGiven(*handle, key)) return 0;
  return pairExists(*handle, key) ? 1 : 0;
}

}  // extern "C"
