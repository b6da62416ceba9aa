// A named lock whose every wait fails, as the platform makes one: on POSIX a
// robust mutex made unrecoverable (its owner died, and the next owner gave it
// back without marking it consistent), on Windows a handle that is no mutex
// and cannot be waited for. Closed when it goes.
#pragma once

#include <string>

#include "frame/platform.h"

namespace zelvik::test {

class BrokenLock {
 public:
  BrokenLock();
  ~BrokenLock();
  BrokenLock(const BrokenLock&) = delete;
  BrokenLock& operator=(const BrokenLock&) = delete;

  // The handle to take it through, as the seam hands out a mutex; null when
  // it could not be made.
  platform::OsHandle handle() const { return handle_; }

 private:
  std::string name_;
  platform::OsHandle handle_ = nullptr;
};

}  // namespace zelvik::test
