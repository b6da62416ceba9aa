#include "serve/serve_access.h"

#include <httplib.h>

#include "host/host_network.h"
#include "output/text_escape.h"

namespace zelvik_tool {
namespace {

constexpr size_t kTokenBytes = 16;

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Whether any cookie of that name holds the secret. A server on another
// port of the same host may set a cookie of the same name (cookies know no
// ports), which the browser then sends beside ours: a wrong one is passed
// over, never taken for the only one.
bool cookieHolds(std::string_view header, std::string_view name, std::string_view secret) {
  bool found = false;
  while (!header.empty()) {
    const size_t end = header.find(';');
    const std::string_view pair = trimmed(header.substr(0, end));
    header.remove_prefix(end == std::string_view::npos ? header.size() : end + 1);
    const size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name)
      found = sameSecret(pair.substr(equals + 1), secret) || found;
  }
  return found;
}

}  // namespace

bool sameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;  // every token has the same length, which is no secret
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

AccessToken::AccessToken(std::string text, int32_t port)
    : text_(std::move(text)), cookieName_("zelvik_" + std::to_string(port)) {}

std::optional<AccessToken> AccessToken::make(int32_t port, std::string& problem) {
  unsigned char bytes[kTokenBytes];
  if (!host::randomBytes(bytes, sizeof bytes, problem)) return std::nullopt;
  return AccessToken(hexBytes(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes)), port);
}

bool AccessToken::inQuery(const httplib::Request& request) const {
  return request.get_param_value_count("token") == 1 && sameSecret(request.get_param_value("token"), text_);
}

bool AccessToken::shownIn(const httplib::Request& request) const {
  bool shown = request.path == "/" && inQuery(request);
  for (size_t i = 0; i < request.get_header_value_count("Cookie"); ++i)
    shown = cookieHolds(request.get_header_value("Cookie", i), cookieName_, text_) || shown;
  constexpr std::string_view kBearer = "Bearer ";
  const std::string authorization = request.get_header_value("Authorization");
  if (authorization.compare(0, kBearer.size(), kBearer) == 0)
    shown = sameSecret(std::string_view(authorization).substr(kBearer.size()), text_) || shown;
  return shown;
}

bool isLoopback(const std::string& address) {
  return address == "127.0.0.1" || address == "::1" || address == "localhost";
}

bool fromOwnOrigin(const httplib::Request& request) {
  return request.get_header_value("Origin") == "http://" + request.get_header_value("Host");
}

std::optional<Refusal> refusalOf(const httplib::Request& request, const AccessToken& token, const std::string& bind,
                                 int32_t port) {
  // A page of another site can make the browser send requests here, and
  // with a name that it points at 127.0.0.1 read the answers as its own: a
  // server on loopback answers only requests that name it by a loopback
  // address.
  if (isLoopback(bind)) {
    const std::string host = request.get_header_value("Host");
    const std::string suffix = ":" + std::to_string(port);
    bool named = false;
    for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) named = named || host == name + suffix;
    if (!named) return Refusal{421, "this server answers only to a loopback address"};
  }
  // A page on another port of this host is of the same site, to which the
  // browser sends the cookie; but it names its own origin.
  if (request.has_header("Origin") && !fromOwnOrigin(request))
    return Refusal{403, "this server answers only its own page"};
  if (!token.shownIn(request))
    return Refusal{401, "this server answers only requests that show its token: open the address that zelvik "
                        "serve printed at start"};
  return std::nullopt;
}

std::string addressWithoutToken(const httplib::Request& request) {
  httplib::Params rest = request.params;
  rest.erase("token");
  return request.path + (rest.empty() ? "" : "?" + httplib::detail::params_to_query_str(rest));
}

std::string AccessToken::cookie() const { return cookieName_ + "=" + text_ + "; HttpOnly; SameSite=Strict; Path=/"; }

}  // namespace zelvik_tool
