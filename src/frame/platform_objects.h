// Test-side handles on the seam's named objects, closed when they go, and
// the waiting that tests across processes need.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "frame/platform.h"
#include "support/names.h"

namespace zelvik::test {

using platform::MappedView;
using platform::OsHandle;

// One handle on a named mapping with its view, closed when it goes.
class Mapping {
 public:
  Mapping(const std::string& name, uint32_t bytes) : handle_(platform::openMapping(name.c_str(), bytes)) {
    if (handle_ != nullptr) view_ = platform::mapView(handle_);
  }
  ~Mapping() { close(); }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  bool isOpen() const { return view_.data != nullptr; }
  uint32_t size() const { return view_.size; }
  uint8_t* data() const { return view_.data; }
  bool allZero() const { return std::all_of(data(), data() + size(), [](uint8_t byte) { return byte == 0; }); }
  void close() {
    if (handle_ == nullptr) return;
    platform::unmapView(view_);
    platform::closeMapping(handle_);
    handle_ = nullptr;
    view_ = {};
  }

 private:
  OsHandle handle_;
  MappedView view_;
};

// Polls for what another process or thread is to do, for at most a minute,
// so that a fault shows as a failure rather than a hang.
template <typename Condition>
bool eventually(Condition condition) {
  for (int round = 0; round < 6000; ++round) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The small mapping through which a child tells the test that it got as far
// as the test needs: the child raises the flag, the test waits for it.
class Mailbox {
 public:
  Mailbox() : Mailbox(uniqueName("mailbox")) {}
  explicit Mailbox(const std::string& name) : name_(name), mapping_(name, 4096) {}

  const std::string& name() const { return name_; }
  bool isOpen() const { return mapping_.isOpen(); }
  void raise() { flag().store(1); }
  void lower() { flag().store(0); }
  bool isRaised() const { return flag().load() == 1; }
  bool waitUntilRaised() const {
    return eventually([this] { return isRaised(); });
  }

 private:
  std::atomic_ref<uint8_t> flag() const { return std::atomic_ref<uint8_t>(mapping_.data()[0]); }

  std::string name_;
  Mapping mapping_;
};

[[noreturn]] inline void sleepForever() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// One handle on a named mutex, closed when it goes.
class Mutex {
 public:
  explicit Mutex(const std::string& name) : handle_(platform::openMutex(name.c_str())) {}
  ~Mutex() { platform::closeMutex(handle_); }
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  bool isOpen() const { return handle_ != nullptr; }
  void lock() { platform::lockMutex(handle_); }
  void unlock() { platform::unlockMutex(handle_); }

 private:
  OsHandle handle_;
};

}  // namespace zelvik::test
