// zelvik serve: the channels in a browser. One page (serve_page/) and a
// small JSON API over HTTP, through cpp-httplib (serve_routes.h). Every
// request must show the token printed at start (serve_access.h), and the
// connections are held so that nobody without it keeps the owner out
// (serve_connections.h). Every key and value is text that any process of the
// machine wrote, so the page shows them as text nodes only, in the escaped
// form that `zelvik dump` prints, which the server sends beside each text;
// the server answers bad requests with a 4xx and never crashes on them,
// listens on loopback unless told otherwise, and changes nothing unless
// --allow-writes is given, and then only for a request from the page's own
// origin.
#pragma once

#include <cstdint>
#include <string>

#include "host/loaded_library.h"

namespace zelvik_tool {

constexpr int32_t kDefaultServePort = 7411;
constexpr int32_t kDefaultSampleIntervalMs = 250;

struct ServeSettings {
  std::string bind = "127.0.0.1";
  int32_t port = kDefaultServePort;
  int32_t intervalMs = kDefaultSampleIntervalMs;  // between two samples of a watched channel
  bool allowWrites = false;
};

// Serves until an interrupt; the exit status, what went wrong told.
int runServer(const ServeSettings& settings, const LoadedLibrary& library);

}  // namespace zelvik_tool
