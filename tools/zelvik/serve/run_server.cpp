#include "serve/run_server.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include "host/interrupt.h"
#include "output/exit_status.h"
#include "output/messages.h"
#include "serve/serve_routes.h"

namespace zelvik_tool {
namespace {

// Threads for the owner's other requests and for its connections kept open
// between two requests, beside those of the event streams and of the
// unproven connections.
constexpr size_t kOwnersThreads = 16;
constexpr time_t kReadTimeoutSeconds = 1;   // the longest pause within a request
constexpr time_t kWriteTimeoutSeconds = 5;  // a viewer that takes no bytes for that long is dropped
constexpr time_t kKeepAliveSeconds = 5;     // a connection without a next request for that long is closed
constexpr size_t kRequestsPerConnection = 100;

// cpp-httplib's own limits, and the pool: room for every event stream and
// every unproven connection, with the owner's other requests beside them.
void setLimits(GuardedServer& http) {
  http.new_task_queue = [] { return new httplib::ThreadPool(kMostStreams + kMostUnproven + kOwnersThreads); };
  http.set_read_timeout(kReadTimeoutSeconds);
  http.set_write_timeout(kWriteTimeoutSeconds);
  http.set_keep_alive_timeout(kKeepAliveSeconds);
  http.set_keep_alive_max_count(kRequestsPerConnection);
  http.set_payload_max_length(64 * 1024);
  http.set_default_headers({{"X-Content-Type-Options", "nosniff"}});
}

}  // namespace

int runServer(const ServeSettings& settings, const LoadedLibrary& library) {
  std::string problem;
  std::optional<AccessToken> token = AccessToken::make(settings.port, problem);
  if (!token) return fail("cannot make the token: " + problem);
  ServeState server{library, Sampler(settings.intervalMs), settings.bind, settings.port, settings.allowWrites,
                    std::move(*token), {}};
  GuardedServer http([&server](const httplib::Request& request) { return server.token.shownIn(request); });
  setLimits(http);
  addRoutes(http, server);
  if (!http.bind_to_port(server.bind, server.port))
    return fail("cannot listen on " + server.bind + " port " + std::to_string(server.port) +
                " (in use, or not an address of this machine)");
  catchInterrupts();
  const std::string host = server.bind.find(':') != std::string::npos ? "[" + server.bind + "]" : server.bind;
  const std::string address = "http://" + host + ":" + std::to_string(server.port) + "/";
  if (!isLoopback(server.bind))
    note("listening on " + server.bind +
         ": anyone who reaches this port and learns the address reads every "
         "channel of this user, and HTTP carries the token in the clear");
  std::printf("serving the channels at %s?token=%s\n", address.c_str(), server.token.text().c_str());
  std::printf("only requests that show the token are answered; open that address\n");
  if (server.allowWrites) std::printf("the page may set and delete pairs\n");
  std::printf("Ctrl-C ends it\n");
  std::fflush(stdout);
  std::atomic<bool> listening{true};
  std::thread stopper([&] {
    while (listening && !interrupted()) pauseUnlessInterrupted(200);
    server.sampler.stop();  // wakes the event streams, which then end
    http.closeConnections();
    http.stop();
  });
  const bool listened = http.listen_after_bind();
  listening = false;
  stopper.join();
  if (!listened && !interrupted()) return fail("the server stopped listening");
  return kSucceeded;
}

}  // namespace zelvik_tool
