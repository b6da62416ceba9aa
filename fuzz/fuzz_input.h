// What the harnesses share: the input read from the front, and the check
// that stops the fuzzer at the first broken promise.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace zelvik::fuzz {

// The input, read from the front; what runs out reads as zeros.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}

  bool exhausted() const { return at_ == end_; }
  uint8_t byte() { return exhausted() ? 0 : *at_++; }
  uint32_t word() { return byte() | uint32_t{byte()} << 8 | uint32_t{byte()} << 16 | uint32_t{byte()} << 24; }
  uint32_t below(uint32_t bound) { return (byte() | uint32_t{byte()} << 8) % bound; }

  std::string text(size_t longest) {
    const size_t length = std::min<size_t>(byte() % (longest + 1), static_cast<size_t>(end_ - at_));
    std::string out(reinterpret_cast<const char*>(at_), length);
    at_ += length;
    return out;
  }

  void fill(std::vector<uint8_t>& out) {
    const size_t taken = std::min(out.size(), static_cast<size_t>(end_ - at_));
    std::copy_n(at_, taken, out.begin());
    at_ += taken;
  }

 private:
  const uint8_t* at_;
  const uint8_t* end_;
};

inline void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace zelvik::fuzz
