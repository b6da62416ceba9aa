// The operating-system services of `zelvik mirror` and `zelvik serve`,
// which run on Linux only (host_network_posix.cpp): waiting on a socket with
// a time limit, reading from it and writing to it, the addresses of its two
// ends, closing it, naming the machine, and random bytes.
#pragma once

#include <chrono>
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

// Whether `socket` can be read (or written, with `forWriting`) before
// `until`. A signal does not end this wait.
bool socketReadyBefore(int socket, bool forWriting, std::chrono::steady_clock::time_point until);

// One receive and one send on a connected socket, each taken up again when
// a signal comes first: the bytes moved, 0 for a receive when the peer
// closed the connection, -1 when the call failed. A send to a peer that has
// gone fails; it never raises SIGPIPE.
int64_t receiveFromSocket(int socket, char* buffer, size_t size);
int64_t sendToSocket(int socket, const char* bytes, size_t size);

// The address and port of the socket's far end or of its own, in the words
// of inet_ntop; left as they are when the system will not say.
void peerAddressOf(int socket, std::string& address, int& port);
void localAddressOf(int socket, std::string& address, int& port);

// Ends both directions of a connection at once: a thread that waits on it
// wakes. The socket stays open, so its number is not given out again.
void shutDownSocket(int socket);

// Closes a connection that may hold bytes of a request not read (the body
// of a request refused before it): those already here are read first, so
// that the close ends the connection in order and the client reads the
// answer, where a close over unread bytes would reset it.
void closeSocketAfterAnswer(int socket);

// Fills `size` bytes from the system's random source; false with `problem`
// set when it fails.
bool randomBytes(unsigned char* bytes, size_t size, std::string& problem);

}  // namespace zelvik_tool::host
