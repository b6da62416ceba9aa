// Who may use `zelvik serve`. Loopback is open to every user of the
// machine, so a request is answered only when it shows a secret that the
// server made at start and printed as part of its address. The page's
// address carries it once (?token=); the server answers that request by
// keeping the token in a cookie that the page's script cannot read and that
// the pages of other sites do not send, and by sending the browser on to
// the same address without it, so that it leaves the address bar. A script
// may send it as "Authorization: Bearer TOKEN" instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace httplib {
struct Request;
}

namespace zelvik_tool {

class AccessToken {
 public:
  // 128 bits from the system's random source (getrandom), as 32
  // hexadecimal digits, for the server on `port`; nothing, with `problem`
  // saying why, when the source fails.
  static std::optional<AccessToken> make(int32_t port, std::string& problem);

  // The token itself, for the printed address and nothing else: it is
  // never logged.
  const std::string& text() const { return text_; }

  // Whether the request shows the token: in the cookie, in Authorization:
  // Bearer, or as ?token= of the page's address.
  bool shownIn(const httplib::Request& request) const;

  // Whether ?token= of the request is the token.
  bool inQuery(const httplib::Request& request) const;

  // The value of the Set-Cookie header that keeps the token for the page:
  // HttpOnly, SameSite=Strict, for every path, until the browser ends.
  std::string cookie() const;

 private:
  AccessToken(std::string text, int32_t port);

  std::string text_;
  // Browsers keep cookies per host, not per port: with the port in its
  // name, the cookie of one server on 127.0.0.1 never replaces another's.
  std::string cookieName_;
};

// Whether two secrets are the same, in a time that depends on their lengths
// alone, not on where they first differ.
bool sameSecret(std::string_view a, std::string_view b);

bool isLoopback(const std::string& address);

// Why a request is refused before any route, or nothing: it names another
// host than the loopback server it reached (421), it comes from another
// origin (403), or it shows no token (401). The words tell nothing of the
// channels.
struct Refusal {
  int status;
  const char* message;
};
std::optional<Refusal> refusalOf(const httplib::Request& request, const AccessToken& token, const std::string& bind,
                                 int32_t port);

// Whether the request names the page's own origin, as a browser does in
// every change it sends.
bool fromOwnOrigin(const httplib::Request& request);

// The address that the request asked for, without its ?token=.
std::string addressWithoutToken(const httplib::Request& request);

}  // namespace zelvik_tool
