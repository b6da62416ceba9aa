#include "mirror/redis_url.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace zelvik_tool {
namespace {

constexpr std::string_view kScheme = "redis://";
constexpr std::string_view kTlsScheme = "rediss://";

std::optional<int32_t> wholeNumber(std::string_view text, int32_t largest) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character that is no digit, so "80a" fails on `stop != end`; a
  // number too large for int32_t fails on `error`. It does read a minus, hence the check for
  // values below 0.
  if (text.empty() || error != std::errc() || stop != end || value < 0 || value > largest) return std::nullopt;
  return value;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A user or password may carry the bytes that a URL reserves (@ : /) as
// %XX.
std::optional<std::string> percentDecoded(std::string_view text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      bytes += text[i];
      continue;
    }
    // Both digits must be there: "%4" fails (0 + 2 >= 2), "%41" passes (2 < 3).
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexDigit(text[i + 1]), low = hexDigit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
    // Skips the two digits, so a decoded % is not decoded again: "%2540" gives "%40", not "@".
    i += 2;
  }
  return bytes;
}

}  // namespace

std::string RedisUrl::shown() const {
  const bool bracketed = host.find(':') != std::string::npos;
  return std::string(kScheme) + (bracketed ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/" +
         std::to_string(database);
}

std::optional<RedisUrl> parseRedisUrl(const std::string& text, std::string& problem) {
  std::string_view rest(text);
  if (rest.rfind(kTlsScheme, 0) == 0) {
    problem = "rediss:// (Redis over TLS) is not built into this tool: its Redis client (hiredis) is built "
              "without TLS. Use redis:// on a network you trust, or carry it through a TLS tunnel";
    return std::nullopt;
  }
  if (rest.rfind(kScheme, 0) != 0) {
    problem = "--redis takes a URL redis://[[USER]:PASSWORD@]HOST[:PORT][/DB]";
    return std::nullopt;
  }
  rest.remove_prefix(kScheme.size());
  RedisUrl url;
  // The credentials end at the last @ before the path, so that a password
  // may hold an @ of its own.
  const size_t pathStart = std::min(rest.find('/'), rest.size());
  // The path starts at the first /, so a password holding one must write it as %2F.
  if (const size_t at = rest.substr(0, pathStart).rfind('@'); at != std::string_view::npos) {
    const std::string_view credentials = rest.substr(0, at);
    // Splitting comes before decoding, and at the first colon: a password may hold a plain colon,
    // a user needs %3A. Without a colon the whole text is the user.
    const size_t colon = credentials.find(':');
    const std::optional<std::string> user = percentDecoded(credentials.substr(0, colon));
    const std::optional<std::string> password =
        colon == std::string_view::npos ? std::optional<std::string>("") : percentDecoded(credentials.substr(colon + 1));
    if (!user || !password) {
      problem = "the user or password in the --redis URL has a % that is not followed by two hexadecimal digits";
      return std::nullopt;
    }
    url.user = *user;
    url.password = *password;
    rest.remove_prefix(at + 1);
  }
  // Searched again because `rest` has moved past the credentials. Without a slash, min turns npos
  // into the size, so `path` is empty and substr does not throw.
  const size_t slash = std::min(rest.find('/'), rest.size());
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view path = rest.substr(slash);
  // The port follows the host's last colon, or the ] of an IPv6 address.
  std::optional<std::string_view> portText;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      problem = "the host in the --redis URL opens a [ that it does not close";
      return std::nullopt;
    }
    url.host = std::string(authority.substr(1, close - 1));
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') {
      problem = "the --redis URL has something other than :PORT after its host";
      return std::nullopt;
    }
    // "[::1]" leaves the port at its default, while "[::1]:" gives an empty port text, which is
    // refused below.
    if (!after.empty()) portText = after.substr(1);
  } else {
    const size_t colon = authority.find(':');
    url.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
  }
  if (url.host.empty()) {
    problem = "the --redis URL names no host";
    return std::nullopt;
  }
  if (portText) {
    const std::optional<int32_t> port = wholeNumber(*portText, 65535);
    // wholeNumber lets 0 through, since it is a valid database, so the port excludes it here.
    if (!port || *port == 0) {
      problem = "the port in the --redis URL is no number from 1 to 65535";
      return std::nullopt;
    }
    url.port = *port;
  }
  // No path, or a lone /, keeps database 0.
  if (path.size() > 1) {
    const std::optional<int32_t> database = wholeNumber(path.substr(1), 1 << 20);
    if (!database) {
      problem = "the database in the --redis URL (after the /) is no whole number";
      return std::nullopt;
    }
    url.database = *database;
  }
  return url;
}

}  // namespace zelvik_tool
