// The routes of `zelvik serve`: the page's files, the JSON API that it
// reads (the channels, a page of pairs, a value's history, a stream of
// changes) and, with --allow-writes, the changes it may make; and before any
// route, the check of the token. The README's tool section has the API.
#pragma once

#include <cstdint>
#include <string>

#include "host/loaded_library.h"
#include "serve/serve_access.h"
#include "serve/serve_connections.h"
#include "serve/serve_sampler.h"
#include "serve/serve_streams.h"

namespace zelvik_tool {

// What every route shares while the server runs.
struct ServeState {
  const LoadedLibrary& library;
  Sampler sampler;
  std::string bind;
  int32_t port;
  bool allowWrites;
  AccessToken token;
  EventStreams streams;
};

// Every route, and the answers to a request that none takes.
void addRoutes(GuardedServer& http, ServeState& state);

}  // namespace zelvik_tool
