// The connections of `zelvik serve`, held so that nobody without the token
// can take the server's threads from its owner. cpp-httplib gives each
// connection a thread of its pool for as long as it lasts, and limits the
// wait for a request on each read only: a client that sends a header line
// every two seconds holds its thread for good, and 70 of them hold them all.
// Here, on top of cpp-httplib's own read and write timeouts and its
// keep-alive limits:
// - a request must arrive in full within kRequestArrivalMs;
// - a connection is unproven until one of its requests shows the token; at
//   most kMostUnproven connections are, and one more closes the oldest of
//   them, so slow connections give way to new ones instead of holding the
//   owner out;
// - a connection is kept open for a next request only when its last request
//   showed the token.
// On loopback every connection comes from 127.0.0.1, whichever user makes
// it: a bound per remote address would be one bound for all the users of
// the machine together, the owner among them. So the bounds are on what a
// connection may hold before it shows the token (its time, and the count of
// such connections), whoever makes it; what the owner's connections hold
// beyond that is bounded by the pool, which has room for kMostUnproven
// unproven connections besides all of the owner's.
#pragma once

#include <httplib.h>

#include <functional>
#include <mutex>
#include <vector>

namespace zelvik_tool {

constexpr size_t kMostUnproven = 16;
constexpr int kRequestArrivalMs = 3000;

class GuardedServer : public httplib::Server {
 public:
  using TokenCheck = std::function<bool(const httplib::Request&)>;

  // `showsToken` tells whether a request, read in full, shows the token.
  explicit GuardedServer(TokenCheck showsToken);

  // Ends every connection at once, waiting or reading, and takes no more:
  // for the end of the server.
  void closeConnections();

 private:
  struct Connection {
    socket_t socket;
  };

  bool process_and_close_socket(socket_t socket) override;
  bool admit(Connection& connection);
  void prove(Connection& connection);
  void leave(Connection& connection);

  const TokenCheck showsToken_;
  std::mutex mutex_;
  std::vector<Connection*> open_;
  std::vector<Connection*> unproven_;  // oldest first
  bool closing_ = false;
};

}  // namespace zelvik_tool
