/*
 * Wraps the POSIX socket calls and the kernel's random source. Signals are handled in two ways:
 * waitForSocket and readSocket return early, so that a caller's loop can look at its interrupt
 * flag, while the other waits, transfers and the random fill carry on after one. A caller waits
 * for readiness first and then moves bytes. The functions keep no state, except that
 * ignoreBrokenPipes changes the signal handling of the whole process.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "host/host_network.h"

namespace zelvik_tool::host {
namespace {

// The address and port of a socket address.
void describe(const sockaddr_storage& address, std::string& text, int& port) {
  // Has room for the longest IPv6 text, so IPv4 fits too. For another address family it stays
  // empty, and port keeps its old value.
  char written[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, written, sizeof written);
    // Ports are stored high byte first: 7411 is the bytes 1C F3, which a little-endian machine
    // would read as 62236 without ntohs.
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, written, sizeof written);
    port = ntohs(v6.sin6_port);
  }
  text = written;
}

}  // namespace

// A negative `milliseconds` would make poll wait without limit.
SocketWait waitForSocket(int socket, bool forWriting, int32_t milliseconds, std::string& problem) {
  pollfd watched{socket, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
  const int ready = poll(&watched, 1, milliseconds);
  if (ready > 0) return SocketWait::ready;  // an error or a hang-up too: the read or write tells which
  if (ready == 0 || errno == EINTR) return SocketWait::notYet;
  problem = std::string("poll: ") + std::strerror(errno);
  return SocketWait::failed;
}

// `size` must be above 0: a read of no bytes returns 0, which is taken here for a closed
// connection.
int64_t readSocket(int socket, char* buffer, size_t size, std::string& problem) {
  const ssize_t read = ::read(socket, buffer, size);
  if (read > 0) return read;
  // A non-blocking socket with nothing to read counts as 0 as well, so the caller just waits
  // again.
  if (read < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  problem = read == 0 ? "the server closed the connection" : std::string("read: ") + std::strerror(errno);
  return -1;
}

std::string machineName() {
  // The last byte is held back from gethostname, so a name cut to fit still ends in a zero.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

void ignoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

bool socketReadyBefore(int socket, bool forWriting, std::chrono::steady_clock::time_point until) {
  for (;;) {
    // Worked out anew in each round, so that signals cannot stretch the wait past `until`.
    // Fractions are cut: with 0.4 ms left poll gets 0 and looks once without waiting.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left < 0) return false;
    pollfd watched{socket, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
    const int result = poll(&watched, 1, static_cast<int>(left));
    if (result > 0) return true;
    if (result == 0 || errno != EINTR) return false;
  }
}

int64_t receiveFromSocket(int socket, char* buffer, size_t size) {
  ssize_t got;
  do {
    got = recv(socket, buffer, size, 0);
  } while (got < 0 && errno == EINTR);
  return got;
}

int64_t sendToSocket(int socket, const char* bytes, size_t size) {
  ssize_t sent;
  do {
    // May take fewer than `size` bytes; the caller sends the rest.
    sent = send(socket, bytes, size, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent;
}

void peerAddressOf(int socket, std::string& address, int& port) {
  sockaddr_storage peer{};
  // Must hold the buffer's size before the call, which overwrites it with the address's length.
  socklen_t length = sizeof peer;
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0) describe(peer, address, port);
}

void localAddressOf(int socket, std::string& address, int& port) {
  sockaddr_storage own{};
  socklen_t length = sizeof own;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&own), &length) == 0) describe(own, address, port);
}

void shutDownSocket(int socket) { shutdown(socket, SHUT_RDWR); }

void closeSocketAfterAnswer(int socket) {
  // Sending ends first, so the client sees the end of the answer; the reads after it never wait
  // and stop at 16 times 4096 bytes, 64 KiB, so a client that keeps sending cannot hold up the
  // close.
  shutdown(socket, SHUT_WR);
  char discarded[4096];
  for (int i = 0; i < 16 && recv(socket, discarded, sizeof discarded, MSG_DONTWAIT) > 0; ++i) {
  }
  close(socket);
}

bool randomBytes(unsigned char* bytes, size_t size, std::string& problem) {
  for (size_t filled = 0; filled < size;) {
    // getrandom may deliver less than asked, so the loop goes on from what is filled.
    const ssize_t got = getrandom(bytes + filled, size - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      problem = std::string("the system's random source failed: ") + std::strerror(errno);
      return false;
    }
    filled += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace zelvik_tool::host
