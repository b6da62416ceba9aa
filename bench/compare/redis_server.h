// A private redis-server for the run: started on a free loopback port with
// no persistence, stopped (and waited for) when the object goes. Nothing but
// this machine's loopback is ever contacted.
#pragma once

#include <string>

namespace zelvik::bench {

class RedisServer {
 public:
  // Starts the server and waits until it answers; aborts the program when it
  // cannot.
  RedisServer();
  ~RedisServer();
  RedisServer(const RedisServer&) = delete;
  RedisServer& operator=(const RedisServer&) = delete;

  int port() const { return port_; }

 private:
  int port_ = 0;
  long pid_ = 0;
  std::string directory_;
};

// The port of the server that is running, for clients; 0 when none is.
int redisPort();

}  // namespace zelvik::bench
