#include "serve/serve_connections.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "host/host_network.h"

namespace zelvik_tool {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

milliseconds timeoutOf(time_t seconds, time_t microseconds) {
  return milliseconds(seconds * 1000 + microseconds / 1000);
}

// One connection's bytes, read through a buffer (cpp-httplib reads a
// request's head a byte at a time) and with a deadline for the request in
// hand: a read waits no longer than the read timeout, nor past the
// deadline.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(socket_t socket, milliseconds readTimeout, milliseconds writeTimeout)
      : socket_(socket), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

  // The request now awaited must arrive in full within `time`.
  void expectRequestWithin(milliseconds time) { deadline_ = Clock::now() + time; }

  // Whether a next request begins within `time`.
  bool awaitRequest(milliseconds time) const { return begin_ < end_ || ready(false, Clock::now() + time); }

  bool is_readable() const override {
    return begin_ < end_ || ready(false, std::min(deadline_, Clock::now() + readTimeout_));
  }

  bool is_writable() const override { return ready(true, Clock::now() + writeTimeout_); }

  ssize_t read(char* bytes, size_t size) override {
    if (begin_ == end_) {
      if (!is_readable()) return -1;
      const ssize_t got = receive(buffer_, sizeof buffer_);
      if (got <= 0) return got;
      begin_ = 0;
      end_ = static_cast<size_t>(got);
    }
    const size_t taken = std::min(size, end_ - begin_);
    std::memcpy(bytes, buffer_ + begin_, taken);
    begin_ += taken;
    return static_cast<ssize_t>(taken);
  }

  ssize_t write(const char* bytes, size_t size) override {
    if (!is_writable()) return -1;
    return host::sendToSocket(socket_, bytes, size);  // a viewer gone is an error here, never a SIGPIPE
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { host::peerAddressOf(socket_, ip, port); }

  void get_local_ip_and_port(std::string& ip, int& port) const override { host::localAddressOf(socket_, ip, port); }

  socket_t socket() const override { return socket_; }

 private:
  bool ready(bool forWriting, Clock::time_point until) const {
    return host::socketReadyBefore(socket_, forWriting, until);
  }

  ssize_t receive(char* bytes, size_t size) const { return host::receiveFromSocket(socket_, bytes, size); }

  const socket_t socket_;
  const milliseconds readTimeout_;
  const milliseconds writeTimeout_;
  Clock::time_point deadline_ = Clock::now();
  char buffer_[4096];
  size_t begin_ = 0;
  size_t end_ = 0;
};

}  // namespace

GuardedServer::GuardedServer(TokenCheck showsToken) : showsToken_(std::move(showsToken)) {}

bool GuardedServer::admit(Connection& connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closing_) return false;
  open_.push_back(&connection);
  unproven_.push_back(&connection);
  if (unproven_.size() > kMostUnproven) {
    // Its thread wakes at once, reads the end of the connection and lets
    // go of it; the socket stays open until then, so this never reaches
    // a number that the system has given out again.
    host::shutDownSocket(unproven_.front()->socket);
    unproven_.erase(unproven_.begin());
  }
  return true;
}

void GuardedServer::prove(Connection& connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  unproven_.erase(std::remove(unproven_.begin(), unproven_.end(), &connection), unproven_.end());
}

void GuardedServer::leave(Connection& connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  unproven_.erase(std::remove(unproven_.begin(), unproven_.end(), &connection), unproven_.end());
  open_.erase(std::remove(open_.begin(), open_.end(), &connection), open_.end());
}

void GuardedServer::closeConnections() {
  std::lock_guard<std::mutex> lock(mutex_);
  closing_ = true;
  for (const Connection* connection : open_) host::shutDownSocket(connection->socket);
}

bool GuardedServer::process_and_close_socket(socket_t socket) {
  Connection connection{socket};
  if (admit(connection)) {
    ConnectionStream stream(socket, timeoutOf(read_timeout_sec_, read_timeout_usec_),
                            timeoutOf(write_timeout_sec_, write_timeout_usec_));
    for (size_t served = 0; served < keep_alive_max_count_ && svr_sock_ != INVALID_SOCKET; ++served) {
      if (served > 0 && !stream.awaitRequest(std::chrono::seconds(keep_alive_timeout_sec_))) break;
      stream.expectRequestWithin(milliseconds(kRequestArrivalMs));
      bool shown = false;
      bool clientCloses = false;
      const bool answered = process_request(stream, served + 1 == keep_alive_max_count_, clientCloses,
                                            [&](httplib::Request& request) {
                                              shown = showsToken_(request);
                                              if (shown) prove(connection);
                                            });
      if (!answered || clientCloses || !shown) break;
    }
  }
  leave(connection);
  host::closeSocketAfterAnswer(socket);
  return true;
}

}  // namespace zelvik_tool
