/*
 * Runs a redis-server as a child process and makes its port known to clients. The constructor
 * picks a port, forks and executes the server, then sends PING until it answers; only then does
 * runningPort change from 0, which is what redisPort returns. The destructor sets it back to 0
 * before it stops the server, then removes the directory.
 */
#include "compare/redis_server.h"

#include <arpa/inet.h>
#include <hiredis/hiredis.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/process_id.h"

namespace zelvik::bench {
namespace {

int runningPort = 0;

// A loopback port that nothing listens on right now: the kernel's choice for
// a socket bound to port 0.
int freeLoopbackPort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Binding to port 0 leaves the choice to the kernel, so getsockname has to read back which port
  // it gave.
  if (probe < 0 || bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("no free loopback port");
    std::abort();
  }
  close(probe);
  return ntohs(address.sin_port);
}

// A connection alone is not enough: the server must answer PING with a status reply, so an error
// reply counts as not yet up.
bool answers(int port) {
  redisContext* context = redisConnect("127.0.0.1", port);
  bool up = false;
  if (context != nullptr && context->err == 0) {
    auto* reply = static_cast<redisReply*>(redisCommand(context, "PING"));
    up = reply != nullptr && reply->type == REDIS_REPLY_STATUS;
    if (reply != nullptr) freeReplyObject(reply);
  }
  if (context != nullptr) redisFree(context);
  return up;
}

}  // namespace

RedisServer::RedisServer() : port_(freeLoopbackPort()) {
  directory_ = "/tmp/zelvik-bench-redis-" + std::to_string(currentProcessId());
  std::filesystem::create_directories(directory_);
  const std::string port = std::to_string(port_);
  const std::string logFile = directory_ + "/redis.log";
  const pid_t child = fork();
  if (child == 0) {
    // Without daemonizing, the server keeps the forked child's process id, which the destructor
    // signals and waits for. execlp returns only when it fails.
    execlp("redis-server", "redis-server", "--port", port.c_str(), "--bind", "127.0.0.1", "--save", "",
           "--appendonly", "no", "--daemonize", "no", "--dir", directory_.c_str(), "--logfile", logFile.c_str(),
           static_cast<char*>(nullptr));
    std::perror("cannot run redis-server");
    _exit(127);
  }
  pid_ = child;
  // 200 attempts with pauses of 25 ms give the server about 5 seconds, plus the time the attempts
  // take.
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (answers(port_)) {
      runningPort = port_;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  std::fprintf(stderr, "redis-server did not answer on port %d\n", port_);
  std::abort();
}

RedisServer::~RedisServer() {
  runningPort = 0;
  kill(static_cast<pid_t>(pid_), SIGTERM);
  int status = 0;
  // The server has exited before its directory is removed, so it cannot still be writing there.
  waitpid(static_cast<pid_t>(pid_), &status, 0);
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

int redisPort() { return runningPort; }

}  // namespace zelvik::bench
