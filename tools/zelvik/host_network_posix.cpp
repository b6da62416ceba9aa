/*
 * Waits on a socket and reads from it for a loop that must notice interrupts: a signal ends either
 * call early with a result that means try again.
 */
#include <cerrno>
#include <csignal>
#include <cstring>

#include <poll.h>
#include <unistd.h>

#include "host_network.h"

namespace zelvik_tool::host {

// A negative `milliseconds` waits without limit.
SocketWait waitForSocket(int socket, bool forWriting, int32_t milliseconds, std::string& problem) {
  pollfd watched{socket, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
  const int ready = poll(&watched, 1, milliseconds);
  if (ready > 0) return SocketWait::ready;  // an error or a hang-up too: the read or write tells which
  if (ready == 0 || errno == EINTR) return SocketWait::notYet;
  problem = std::string("poll: ") + std::strerror(errno);
  return SocketWait::failed;
}

int64_t readSocket(int socket, char* buffer, size_t size, std::string& problem) {
  const ssize_t read = ::read(socket, buffer, size);
  if (read > 0) return read;
  // So 0 never means a closed connection, which returns -1 below.
  if (read < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  problem = read == 0 ? "the server closed the connection" : std::string("read: ") + std::strerror(errno);
  return -1;
}

std::string machineName() {
  char name[256] = {};
  // Leaves the last byte zero, so a truncated name is still terminated.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

void ignoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace zelvik_tool::host
