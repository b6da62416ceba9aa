#include "operations/atomic_update.h"

#include "frame/named_lock.h"
#include "operations/key_value.h"
#include "text/number_text.h"

namespace zelvik {
namespace {

// The sum of the value and `delta`, in the shortest decimal text.
class Increment final : public RefusableUpdate {
 public:
  explicit Increment(int64_t delta) : delta_(delta) {}

  const std::string_view* next(const std::string_view* current) override {
    int64_t value = 0;
    if (current != nullptr) {
      const std::optional<int64_t> parsed = parseExactInteger(*current);
      if (!parsed) return refuse(CACHE_NOT_A_NUMBER);
      value = *parsed;
    }
    if (__builtin_add_overflow(value, delta_, &sum)) return refuse(CACHE_OUT_OF_RANGE);
    sumText_ = writeInteger(sum, text_);
    return &sumText_;
  }

  int64_t sum = 0;

 private:
  const std::string_view* refuse(int32_t code) {
    refusal = code;
    return nullptr;
  }

  int64_t delta_;
  char text_[kLongestIntegerText];
  std::string_view sumText_;
};

// `value`, when the key holds `expected` (or is absent, for none).
class Expected final : public RefusableUpdate {
 public:
  Expected(std::optional<std::string_view> expected, std::string_view value) : expected_(expected), value_(value) {}

  const std::string_view* next(const std::string_view* current) override {
    if (expected_ ? current != nullptr && *current == *expected_ : current == nullptr) return &value_;
    refusal = CACHE_CONFLICT;
    return nullptr;
  }

 private:
  std::optional<std::string_view> expected_;
  std::string_view value_;
};

// The update made under the data lock. As for a set, the handle's last
// error is written only on a failure.
int32_t updateUnderLock(ChannelHandle& handle, std::string_view key, RefusableUpdate& update, size_t longestValue) {
  LockHold hold(handle.dataLock);
  if (!hold.held()) return failWithSystemError(handle);
  return updatePairLocked(handle, key, update, longestValue);
}

}  // namespace

int32_t incrementPair(ChannelHandle& handle, std::string_view key, int64_t delta, int64_t& sum) {
  Increment increment(delta);
  const int32_t status = updateUnderLock(handle, key, increment, kLongestIntegerText);
  if (status == CACHE_OK) sum = increment.sum;
  return status;
}

int32_t compareAndSetPair(ChannelHandle& handle, std::string_view key, std::optional<std::string_view> expected,
                          std::string_view value) {
  Expected update(expected, value);
  return updateUnderLock(handle, key, update, value.size());
}

}  // namespace zelvik
