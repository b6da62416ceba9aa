// zelvik.hpp: a thin, header-only C++ layer over zelvik.h, for C++17 hosts.
//
// - zelvik::Channel owns a channel handle and closes it when it goes away.
// - Text goes in as std::string_view and comes out as std::string copies, so
//   a host never deals with the library's pooled strings: the layer copies
//   each one and hands the pool back at once.
// - Nothing throws. Operations that produce a value return a Result: a
//   std::optional value beside the Status that explains a missing one.
//   Operations without a value return a Status.
// - A view that holds a NUL byte is refused with Code::badArgument: the
//   library takes NUL-terminated text and would silently see only the bytes
//   before the NUL.
// - Numbers come two ways: getInt and getDouble read values as the C exports
//   do, like atoi and atof ("abc" is 0, "12abc" is 12); getIntStrict and
//   getDoubleStrict give Code::notANumber for a value that is not a number
//   from its first byte to its last.
//
// Threads: one Channel serves one thread at a time, since a handle's last
// error and string pool belong to the handle. Threads that work on the same
// channel each open their own Channel of that name.
//
// Every call goes through an Exports table. The default, linkedExports(), is
// the library the program is linked with; a host that loads the library file
// itself (LoadLibrary/dlopen) fills a table of its own and passes it on.
#ifndef ZELVIK_HPP
#define ZELVIK_HPP

#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#if __has_include(<charconv>)
#include <charconv>
#endif

#include "zelvik.h"
#include "zelvik_exports.h"

// The exports this layer calls, for tables filled by name: the rows of the
// export table marked cpp_layer, as X(name).
#define ZELVIK_CPP_EXPORTS(X) ZELVIK_EXPORT_ROWS(ZELVIK_CPP_EXPORT_PICK, X)
#define ZELVIK_CPP_EXPORT_PICK(X, name, ordinal, argument_bytes, layer) ZELVIK_CPP_EXPORT_PICK_##layer(X, name)
#define ZELVIK_CPP_EXPORT_PICK_cpp_layer(X, name) X(name)
#define ZELVIK_CPP_EXPORT_PICK_c_only(X, name)

namespace zelvik {

struct Exports {
#define ZELVIK_CPP_EXPORT_MEMBER(name) decltype(&::name) name = nullptr;
  ZELVIK_CPP_EXPORTS(ZELVIK_CPP_EXPORT_MEMBER)
#undef ZELVIK_CPP_EXPORT_MEMBER
};

// The library this program is linked with. Only a program that calls it
// needs the import library (or -lzelvik) at link time.
inline const Exports& linkedExports() {
  static const Exports linked = {
#define ZELVIK_CPP_EXPORT_ADDRESS(name) &::name,
      ZELVIK_CPP_EXPORTS(ZELVIK_CPP_EXPORT_ADDRESS)
#undef ZELVIK_CPP_EXPORT_ADDRESS
  };
  return linked;
}

enum class Code : int32_t {
  ok = CACHE_OK,
  noFreeSlot = CACHE_NO_FREE_SLOT,
  alreadyOpen = CACHE_ALREADY_OPEN,
  notFound = CACHE_NOT_FOUND,
  badArgument = CACHE_BAD_ARGUMENT,
  systemError = CACHE_SYSTEM_ERROR,
  channelFull = CACHE_CHANNEL_FULL,
  outOfMemory = CACHE_OUT_OF_MEMORY,
  channelDamaged = CACHE_CHANNEL_DAMAGED,
  // The value is not a number of the type asked for: no 64-bit integer for
  // an increment, and for getIntStrict and getDoubleStrict no number of
  // theirs.
  notANumber = CACHE_NOT_A_NUMBER,
  outOfRange = CACHE_OUT_OF_RANGE,
  conflict = CACHE_CONFLICT,
  enumFailed = CACHE_ENUM_FAILED,
};

// What a code means, in a few words.
inline const char* describe(Code code) noexcept {
  switch (code) {
    case Code::ok: return "success";
    case Code::noFreeSlot: return "all 256 channel slots are in use";
    case Code::alreadyOpen: return "the channel was open already";
    case Code::notFound: return "not found";
    case Code::badArgument: return "bad argument";
    case Code::systemError: return "the system refused a shared memory object or a lock";
    case Code::channelFull: return "the channel is full";
    case Code::outOfMemory: return "out of memory";
    case Code::channelDamaged: return "the channel's records are damaged";
    case Code::notANumber: return "the value is not a number of that type";
    case Code::outOfRange: return "the sum lies outside the 64-bit range";
    case Code::conflict: return "the value was not the one expected";
    case Code::enumFailed: return "the walk over the pairs did not reach its position";
  }
  return "unknown code";
}

// A library status. Negative codes are failures; Code::alreadyOpen comes
// with a working channel and counts as success.
struct Status {
  Code code = Code::ok;

  constexpr Status() noexcept = default;
  constexpr Status(Code c) noexcept : code(c) {}
  static constexpr Status fromRaw(int32_t raw) noexcept { return Status(static_cast<Code>(raw)); }

  constexpr int32_t raw() const noexcept { return static_cast<int32_t>(code); }
  constexpr bool ok() const noexcept { return raw() >= 0 || code == Code::alreadyOpen; }
  constexpr explicit operator bool() const noexcept { return ok(); }
  const char* message() const noexcept { return describe(code); }

  friend constexpr bool operator==(Status a, Status b) noexcept { return a.code == b.code; }
  friend constexpr bool operator!=(Status a, Status b) noexcept { return a.code != b.code; }
};

// A value, or the status that says why there is none. On success `status`
// is Code::ok, or Code::alreadyOpen for a channel that was open already.
template <class T>
struct Result {
  std::optional<T> value;
  Status status;

  static Result failure(Status why) {
    Result result;
    result.status = why;
    return result;
  }

  explicit operator bool() const noexcept { return value.has_value(); }
  T& operator*() & { return *value; }
  const T& operator*() const& { return *value; }
  T&& operator*() && { return std::move(*value); }
  T* operator->() { return &*value; }
  const T* operator->() const { return &*value; }
};

namespace detail {

// A NUL-terminated copy of a view, or the status that refuses it.
class CText {
 public:
  explicit CText(std::string_view text) noexcept {
    if (text.find('\0') != std::string_view::npos) {
      status_ = Code::badArgument;
      return;
    }
    try {
      copy_.assign(text);
    } catch (const std::bad_alloc&) {
      status_ = Code::outOfMemory;
    }
  }
  Status status() const noexcept { return status_; }
  const char* get() const noexcept { return copy_.c_str(); }

 private:
  std::string copy_;
  Status status_;
};

inline bool isDecimalDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Takes a leading sign off `text`; whether it was a minus.
inline bool takeSign(std::string_view& text) noexcept {
  if (text.empty() || (text.front() != '+' && text.front() != '-')) return false;
  const bool negative = text.front() == '-';
  text.remove_prefix(1);
  return negative;
}

// The whole text as an int32: an optional sign and one or more digits,
// within range. getInt reads these texts as the same numbers.
inline std::optional<int32_t> wholeInteger(std::string_view text) noexcept {
  const bool negative = takeSign(text);
  if (text.empty()) return std::nullopt;
  const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                 : std::numeric_limits<int32_t>::max();
  int64_t magnitude = 0;
  for (const char c : text) {
    if (!isDecimalDigit(c)) return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > limit) return std::nullopt;
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

#if defined(__cpp_lib_to_chars)
// The whole text as a double: an optional sign, then inf, infinity or nan
// in any case, or digits with a point or a comma (one digit at least) and an
// optional exponent, within the range of a double (not 1e999 nor 1e-400).
// getDouble reads these texts as the same numbers: std::from_chars rounds as
// the library does, whatever locale the host has set, and touches no
// process-wide state. It takes a full stop, to which the comma of `text`
// (the caller's copy) is rewritten.
inline std::optional<double> wholeDecimal(std::string text) noexcept {
  std::string_view rest(text);
  const bool negative = takeSign(rest);
  const auto is = [rest](std::string_view word) {
    if (rest.size() != word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
      if ((rest[i] | 0x20) != word[i]) return false;
    return true;
  };
  if (is("inf") || is("infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (is("nan")) return std::numeric_limits<double>::quiet_NaN();

  const size_t start = text.size() - rest.size();
  size_t at = start;
  size_t digits = 0;
  const auto skipDigits = [&] {
    const size_t from = at;
    while (at < text.size() && isDecimalDigit(text[at])) ++at;
    return at - from;
  };
  digits += skipDigits();
  if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
    text[at++] = '.';
    digits += skipDigits();
  }
  if (digits == 0) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (skipDigits() == 0) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;

  double value = 0.0;
  const char* end = text.data() + text.size();
  const std::from_chars_result read = std::from_chars(text.data() + start, end, value);
  if (read.ec != std::errc() || read.ptr != end) return std::nullopt;
  return negative ? -value : value;
}
#endif

// A number read strictly from a stored text: the text's failure, or
// Code::notANumber when `read` finds no number in it.
template <class T, class Read>
Result<T> readStrictly(Result<std::string> text, Read read) noexcept {
  if (!text) return Result<T>::failure(text.status);
  const std::optional<T> number = read(std::move(*text));
  if (!number) return Result<T>::failure(Code::notANumber);
  return Result<T>{*number, text.status};
}

// A copy of library text into a std::string, on success only.
inline Result<std::string> copyText(const char* text, Status status) noexcept {
  if (!status) return Result<std::string>::failure(status);
  try {
    return Result<std::string>{std::string(text), status};
  } catch (const std::bad_alloc&) {
    return Result<std::string>::failure(Code::outOfMemory);
  }
}

}  // namespace detail

// An open channel. Moving it hands over the handle; destroying it closes it.
class Channel {
 public:
  // Opens the channel `name` (1 to 63 bytes), creating it with `megabytes`
  // MiB (2 to 20) when no process holds it. The status of a success says
  // whether the channel was new (Code::ok) or open already
  // (Code::alreadyOpen), which is read from the process's last error.
  static Result<Channel> open(std::string_view name, int32_t megabytes = 2,
                              const Exports& api = linkedExports()) noexcept {
    const detail::CText cName(name);
    if (!cName.status()) return Result<Channel>::failure(cName.status());
    zelvik_channel* handle = api.cacheInitA(cName.get(), megabytes);
    const Status status = Status::fromRaw(api.cacheError(nullptr));
    // Another thread may have read the process's last error first; a missing
    // handle is a failure all the same.
    if (handle == nullptr) return Result<Channel>::failure(status.ok() ? Status(Code::systemError) : status);
    Result<Channel> result;
    result.value.emplace(Channel(api, handle));
    result.status = status;
    return result;
  }

  Channel(Channel&& other) noexcept
      : api_(other.api_), handle_(std::exchange(other.handle_, nullptr)) {}
  Channel& operator=(Channel&& other) noexcept {
    if (this != &other) {
      close();
      api_ = other.api_;
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel() { close(); }

  // Closes the handle now; later calls on this Channel fail with
  // Code::badArgument.
  void close() noexcept {
    if (handle_ != nullptr) api_->cacheClose(std::exchange(handle_, nullptr));
  }

  // Stores the pair, replacing the value of a key that is there.
  Status set(std::string_view key, std::string_view value) noexcept {
    const detail::CText cKey(key), cValue(value);
    if (!cKey.status()) return cKey.status();
    if (!cValue.status()) return cValue.status();
    return Status::fromRaw(api_->cacheSetA(handle_, cKey.get(), cValue.get()));
  }

  // Adds `delta` to the value of `key` read as a 64-bit integer (a missing
  // key counts as 0) and stores the sum, which it returns, as one change
  // that no other process's change comes between. Code::notANumber for a
  // value that is no such integer, Code::outOfRange for a sum past the
  // 64-bit range, with the value untouched.
  Result<int64_t> increment(std::string_view key, int64_t delta = 1) noexcept {
    return withKey(key, [this, delta](const char* k) {
      int64_t sum = 0;
      const Status status = Status::fromRaw(api_->cacheIncrementA(handle_, k, delta, &sum));
      return status ? Result<int64_t>{sum, status} : Result<int64_t>::failure(status);
    });
  }

  // Stores `value` only when the value of `key` is still `expected`, as one
  // change; Code::conflict, with nothing changed, when it is another or the
  // key is gone.
  Status compareAndSet(std::string_view key, std::string_view expected, std::string_view value) noexcept {
    const detail::CText cKey(key), cExpected(expected), cValue(value);
    for (const Status given : {cKey.status(), cExpected.status(), cValue.status()})
      if (!given) return given;
    return Status::fromRaw(api_->cacheCompareSetA(handle_, cKey.get(), cExpected.get(), cValue.get()));
  }

  // Stores the pair only when `key` is absent; Code::conflict, with nothing
  // changed, when it is there.
  Status setIfAbsent(std::string_view key, std::string_view value) noexcept {
    const detail::CText cKey(key), cValue(value);
    if (!cKey.status()) return cKey.status();
    if (!cValue.status()) return cValue.status();
    return Status::fromRaw(api_->cacheCompareSetA(handle_, cKey.get(), nullptr, cValue.get()));
  }

  // The value of `key`; Code::notFound when there is none.
  Result<std::string> get(std::string_view key) noexcept {
    return withKey(key, [this](const char* k) { return pooledCopy(api_->cacheGetA(handle_, k)); });
  }

  // The value read as a decimal integer (leading digits; 0 when none).
  Result<int32_t> getInt(std::string_view key) noexcept {
    return withKey(key, [this](const char* k) { return valueAndLastError(api_->cacheGetIntA(handle_, k)); });
  }

  // The value read as a decimal number, a comma serving as decimal point.
  Result<double> getDouble(std::string_view key) noexcept {
    return withKey(key, [this](const char* k) { return valueAndLastError(api_->cacheGetDoubleA(handle_, k)); });
  }

  // The value as a decimal integer when the whole of it is one: an optional
  // sign and digits, within the int32 range ("-12", "+7", "007"), read as
  // getInt reads them. Any other value ("abc", "12abc", " 12", "1,5", "",
  // "2147483648") gives Code::notANumber; a missing key Code::notFound.
  Result<int32_t> getIntStrict(std::string_view key) noexcept {
    return detail::readStrictly<int32_t>(get(key), detail::wholeInteger);
  }

#if defined(__cpp_lib_to_chars)
  // The value as a decimal number when the whole of it is one, read as
  // getDouble reads it: an optional sign, digits with a point or a comma
  // and an exponent ("-1,5", "2.5e3", ".5"), or inf, infinity or nan. Any
  // other value ("abc", "1,5,7", "1e", " 1", "") and a number beyond the
  // range of a double give Code::notANumber. Only where the standard
  // library converts text to double with std::from_chars (GCC 11, MSVC
  // 19.24 and later).
  Result<double> getDoubleStrict(std::string_view key) noexcept {
    return detail::readStrictly<double>(get(key), detail::wholeDecimal);
  }
#endif

  // Milliseconds since the pair was last stored, by any process.
  Result<uint32_t> millisecondsSinceUpdate(std::string_view key) noexcept {
    return withKey(key, [this](const char* k) {
      return valueAndLastError(static_cast<uint32_t>(api_->cacheLastUpdateA(handle_, k)));
    });
  }

  // Whether `key` is stored; Code::channelDamaged when the channel's records
  // are damaged before the key could be found.
  Result<bool> contains(std::string_view key) noexcept {
    // The export answers 0 for a null handle too, so a closed Channel is
    // told apart here.
    if (handle_ == nullptr) return Result<bool>::failure(Code::badArgument);
    return withKey(key, [this](const char* k) {
      // The export leaves the last error alone when it answers, so it is
      // cleared first: a 0 then comes with a failure of its own when there
      // is one.
      api_->cacheError(handle_);
      if (api_->cacheExistsA(handle_, k) == 1) return Result<bool>{true, Code::ok};
      const Status failure = Status::fromRaw(api_->cacheError(handle_));
      if (!failure) return Result<bool>::failure(failure);
      return Result<bool>{false, Code::ok};
    });
  }

  // Removes the pair; Code::notFound when there is none.
  Status erase(std::string_view key) noexcept {
    const detail::CText cKey(key);
    if (!cKey.status()) return cKey.status();
    return Status::fromRaw(api_->cacheDeleteA(handle_, cKey.get()));
  }

  // Removes every pair whose key starts with `prefix` (all of them for the
  // empty prefix) and returns how many went.
  Result<int32_t> wipe(std::string_view prefix) noexcept {
    return withKey(prefix, [this](const char* p) { return countOrFailure(api_->cacheWipeA(handle_, p)); });
  }

  // The number of pairs.
  Result<int32_t> size() noexcept { return countOrFailure(api_->cacheCount(handle_)); }

  // The key or value at `position`, 0 to size() - 1, in storage order. Other
  // processes may change the channel between two calls.
  Result<std::string> keyAt(int32_t position) noexcept { return pooledCopy(api_->cacheKeyA(handle_, position)); }
  Result<std::string> valueAt(int32_t position) noexcept {
    return pooledCopy(api_->cacheValueA(handle_, position));
  }

  zelvik_channel* native() const noexcept { return handle_; }
  const Exports& exports() const noexcept { return *api_; }

 private:
  Channel(const Exports& api, zelvik_channel* handle) noexcept : api_(&api), handle_(handle) {}

  template <class Call>
  auto withKey(std::string_view key, Call call) noexcept -> decltype(call("")) {
    const detail::CText cKey(key);
    if (!cKey.status()) return decltype(call(""))::failure(cKey.status());
    return call(cKey.get());
  }

  // The handle's last error tells found from not found for the exports
  // whose result cannot.
  template <class T>
  Result<T> valueAndLastError(T value) noexcept {
    const Status status = lastError();
    if (!status) return Result<T>::failure(status);
    return Result<T>{value, status};
  }

  Result<std::string> pooledCopy(const char* text) noexcept {
    Result<std::string> copy = detail::copyText(text, lastError());
    if (handle_ != nullptr) api_->cacheCleanup(handle_);
    return copy;
  }

  static Result<int32_t> countOrFailure(int32_t count) noexcept {
    if (count < 0) return Result<int32_t>::failure(Status::fromRaw(count));
    return Result<int32_t>{count, Code::ok};
  }

  // A null handle reports to the process, not to the handle.
  Status lastError() noexcept { return Status::fromRaw(api_->cacheError(handle_)); }

  const Exports* api_;
  zelvik_channel* handle_;
};

// The registry of open channels, shared by the processes that loaded the
// same library file.

inline int32_t channelCount(const Exports& api = linkedExports()) noexcept { return api.cacheChannelCount(); }

// The name of the open channel at `position` (0 to channelCount() - 1).
// Positions move as processes open and close channels.
inline Result<std::string> channelAt(int32_t position, const Exports& api = linkedExports()) noexcept {
  const char* name = api.cacheChannelByPosA(position);
  return detail::copyText(name, Status::fromRaw(api.cacheError(nullptr)));
}

// Drops `name` from the registry; the channel's memory stays with its holders.
inline Status removeChannel(std::string_view name, const Exports& api = linkedExports()) noexcept {
  const detail::CText cName(name);
  if (!cName.status()) return cName.status();
  return Status::fromRaw(api.cacheChannelRemoveA(cName.get()));
}

// Utilities

inline Result<uint32_t> crc32(std::string_view text, const Exports& api = linkedExports()) noexcept {
  const detail::CText cText(text);
  if (!cText.status()) return Result<uint32_t>::failure(cText.status());
  return Result<uint32_t>{api.cacheCRC32A(cText.get()), Code::ok};
}

// The MD5 digest as 32 upper-case hexadecimal digits.
inline Result<std::string> md5(std::string_view text, const Exports& api = linkedExports()) noexcept {
  const detail::CText cText(text);
  if (!cText.status()) return Result<std::string>::failure(cText.status());
  return detail::copyText(api.cacheHashOnceA(cText.get()), Code::ok);
}

inline int64_t unixTime(const Exports& api = linkedExports()) noexcept { return api.UnixTime(); }
inline int32_t version(const Exports& api = linkedExports()) noexcept { return api.cacheVersion(); }

}  // namespace zelvik

#endif  // ZELVIK_HPP
