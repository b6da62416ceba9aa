// The operating-system services of `zelvik mirror`, which runs on Linux
// only (host_network_posix.cpp): waiting on a socket with a time limit,
// reading from it, and naming the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zelvik_tool::host {

enum class SocketWait {
  ready,     // the socket can be read (or written) without waiting
  notYet,    // the time ran out, or a signal came first
  failed,    // the wait itself failed: `problem` says how
};

// Waits at most `milliseconds` until `socket` can be read, or written with
// `forWriting`. A signal ends the wait early, so that the caller looks at
// an interrupt at once.
SocketWait waitForSocket(int socket, bool forWriting, int32_t milliseconds, std::string& problem);

// Reads what has arrived on `socket`, at most `size` bytes: their number,
// 0 when a signal came first, -1 with `problem` saying why when the peer
// closed the connection or the read failed.
int64_t readSocket(int socket, char* buffer, size_t size, std::string& problem);

// The machine's name, as the system names it; empty when it will not say.
std::string machineName();

// A write to a connection that the peer closed fails as a call instead of
// ending the process with SIGPIPE.
void ignoreBrokenPipes();

}  // namespace zelvik_tool::host
