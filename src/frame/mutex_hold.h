// Holds a named mutex for the lifetime of a scope. Not for use inside a fault
// guard, whose jump would skip the destructor: guarded code records its locks
// in the guard instead.
#pragma once

#include "frame/platform.h"

namespace zelvik {

class MutexHold {
 public:
  explicit MutexHold(platform::OsHandle mutex) : mutex_(mutex) { platform::lockMutex(mutex_); }
  ~MutexHold() { platform::unlockMutex(mutex_); }
  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;

 private:
  platform::OsHandle mutex_;
};

}  // namespace zelvik
