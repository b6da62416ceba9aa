#include "frame/errors.h"

namespace zelvik {

LastError processLastError;

const char* errorName(int32_t code) {
  switch (code) {
    case CACHE_OK: return "CACHE_OK";
    case CACHE_NO_FREE_SLOT: return "CACHE_NO_FREE_SLOT";
    case CACHE_ALREADY_OPEN: return "CACHE_ALREADY_OPEN";
    case CACHE_NOT_FOUND: return "CACHE_NOT_FOUND";
    case CACHE_BAD_ARGUMENT: return "CACHE_BAD_ARGUMENT";
    case CACHE_SYSTEM_ERROR: return "CACHE_SYSTEM_ERROR";
    case CACHE_CHANNEL_FULL: return "CACHE_CHANNEL_FULL";
    case CACHE_OUT_OF_MEMORY: return "CACHE_OUT_OF_MEMORY";
    case CACHE_CHANNEL_DAMAGED: return "CACHE_CHANNEL_DAMAGED";
    case CACHE_ENUM_FAILED: return "CACHE_ENUM_FAILED";
    default: return nullptr;
  }
}

}  // namespace zelvik
