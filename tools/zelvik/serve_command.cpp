// serve: the channels in a browser. One page (serve_page/) and a small JSON
// API over HTTP, through cpp-httplib; the README's tool section has the API.
// Every request must show the token printed at start (serve_access.h), and
// the connections are held so that nobody without it keeps the owner out
// (serve_connections.h). Every key and value is text that any process of the
// machine wrote, so the page shows them as text nodes only, in the escaped
// form that `zelvik dump` prints, which the server sends beside each text;
// the server answers bad requests with a 4xx and never crashes on them,
// listens on loopback unless told otherwise, and changes nothing unless
// --allow-writes is given, and then only for a request from the page's own
// origin.
#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "channel_list.h"
#include "commands.h"
#include "interrupt.h"
#include "json_text.h"
#include "messages.h"
#include "open_channel.h"
#include "registry.h"
#include "serve_access.h"
#include "serve_connections.h"
#include "serve_page.h"
#include "serve_sampler.h"
#include "serve_streams.h"
#include "text_escape.h"

namespace zelvik_tool {
namespace {

constexpr int32_t kDefaultPort = 7411;
constexpr int32_t kDefaultIntervalMs = 250;
constexpr int32_t kDefaultPageRows = 200;
constexpr int32_t kMostPageRows = 1000;
constexpr int32_t kMostOffset = 10000000;
constexpr size_t kLongestText = 4096;  // a prefix, a key or a value in a request
constexpr int32_t kKeepAliveMs = 5000;  // how soon a stream notices that its viewer left
// Threads for the owner's other requests and for its connections kept open
// between two requests, beside those of the event streams and of the
// unproven connections.
constexpr size_t kOwnersThreads = 16;
constexpr time_t kReadTimeoutSeconds = 1;   // the longest pause within a request
constexpr time_t kWriteTimeoutSeconds = 5;  // a viewer that takes no bytes for that long is dropped
constexpr time_t kKeepAliveSeconds = 5;     // a connection without a next request for that long is closed
constexpr size_t kRequestsPerConnection = 100;

struct BadRequest {
  int status;
  std::string message;
};

struct Server {
  const LoadedLibrary& library;
  Sampler sampler;
  std::string bind;
  int32_t port;
  bool allowWrites;
  AccessToken token;
  EventStreams streams;
};

void answerJson(httplib::Response& response, int status, const Json& body) {
  response.status = status;
  response.set_content(jsonLine(body), "application/json");
}

void answerError(httplib::Response& response, const BadRequest& bad) {
  Json body;
  putText(body, "error", bad.message);
  answerJson(response, bad.status, body);
}

// The text under `name`, as putText puts it, and beside it, under
// `name`_shown, the form that `zelvik dump` prints when that differs: a
// right-to-left override, a zero-width space or a control character shown
// as an escape, so that no key passes for another on the page.
void putShownText(Json& object, const std::string& name, std::string_view bytes) {
  putText(object, name, bytes);
  std::string shown = escapeForTerminal(bytes);
  if (shown != bytes) object[name + "_shown"] = std::move(shown);
}

// A whole number in [0, largest], or `otherwise` when absent.
int32_t numberParameter(const httplib::Request& request, const char* name, int32_t otherwise, int32_t smallest,
                        int32_t largest) {
  if (!request.has_param(name)) return otherwise;
  const std::string text = request.get_param_value(name);
  int64_t number = 0;
  if (text.empty() || text.size() > 9) throw BadRequest{400, std::string(name) + " must be a whole number"};
  for (const char digit : text) {
    if (digit < '0' || digit > '9') throw BadRequest{400, std::string(name) + " must be a whole number"};
    number = number * 10 + (digit - '0');
  }
  if (number < smallest || number > largest)
    throw BadRequest{400, std::string(name) + " must lie between " + std::to_string(smallest) + " and " +
                              std::to_string(largest)};
  return static_cast<int32_t>(number);
}

std::string textParameter(const httplib::Request& request, const char* name, bool required) {
  if (request.get_param_value_count(name) > 1) throw BadRequest{400, std::string(name) + " is given twice"};
  if (!request.has_param(name)) {
    if (required) throw BadRequest{400, std::string("no ") + name + " given"};
    return {};
  }
  std::string text = request.get_param_value(name);
  if (text.size() > kLongestText)
    throw BadRequest{414, std::string(name) + " is longer than " + std::to_string(kLongestText) + " bytes"};
  if (text.find('\0') != std::string::npos) throw BadRequest{400, std::string(name) + " holds a zero byte"};
  return text;
}

std::string channelParameter(Server& server, const httplib::Request& request) {
  std::string name = textParameter(request, "channel", true);
  if (const std::optional<std::string> problem = nameProblem(name)) throw BadRequest{400, *problem};
  if (!server.sampler.isWatched(name) && !inspectChannel(name).held)
    throw BadRequest{404, "no process holds channel " + inQuotes(name)};
  return name;
}

std::shared_ptr<const ChannelSample> sampleOf(Server& server, const std::string& channel) {
  std::string problem;
  std::shared_ptr<const ChannelSample> sample = server.sampler.latest(channel, problem);
  if (!sample) throw BadRequest{503, problem};
  return sample;
}

struct PageRequest {
  std::string channel;
  std::string prefix;
  int32_t offset;
  int32_t limit;
};

PageRequest pageRequest(Server& server, const httplib::Request& request) {
  PageRequest page;
  page.channel = channelParameter(server, request);
  page.prefix = textParameter(request, "prefix", false);
  page.offset = numberParameter(request, "offset", 0, 0, kMostOffset);
  page.limit = numberParameter(request, "limit", kDefaultPageRows, 1, kMostPageRows);
  return page;
}

// The rows of one page of the pairs whose keys start with the prefix, with
// the fields of `zelvik dump --json`, the shown forms, and the value as a
// number when it is plotted (null when not).
Json pageJson(Server& server, const PageRequest& page, const ChannelSample& sample) {
  Json body;
  putShownText(body, "channel", page.channel);
  Json rows = Json::array();
  int64_t matching = 0;
  const int64_t sinceSample = server.sampler.nowMs() - sample.atMs;
  for (const PairRow& row : sample.pairs) {
    if (row.key.compare(0, page.prefix.size(), page.prefix) != 0) continue;
    if (matching >= page.offset && matching < int64_t{page.offset} + page.limit) {
      Json line;
      line["position"] = row.position;
      putShownText(line, "key", row.key);
      putShownText(line, "value", row.value);
      line["age_ms"] = row.ageMs + sinceSample;
      const std::optional<double> number = numberOf(row.value);
      line["number"] = number ? Json(*number) : Json(nullptr);
      rows.push_back(std::move(line));
    }
    ++matching;
  }
  body["total"] = matching;
  body["offset"] = page.offset;
  body["limit"] = page.limit;
  body["version"] = sample.version;
  body["pairs"] = std::move(rows);
  return body;
}

// A change needs --allow-writes and the page's own origin.
void checkWrite(const Server& server, const httplib::Request& request) {
  if (!server.allowWrites) throw BadRequest{403, "this server is read-only; start it with --allow-writes"};
  if (!fromOwnOrigin(request)) throw BadRequest{403, "a change must come from the page's own origin"};
}

// Before any route: a refused request gets one short answer, no route runs
// for it, so it opens and keeps alive nothing, and its connection is closed.
// The page's address with the token gets the cookie that keeps it, and
// sends the browser on to the address without it.
httplib::Server::HandlerResponse admit(const Server& server, const httplib::Request& request,
                                       httplib::Response& response) {
  if (const std::optional<Refusal> refusal = refusalOf(request, server.token, server.bind, server.port)) {
    answerError(response, {refusal->status, refusal->message});
    if (refusal->status == 401) response.set_header("WWW-Authenticate", "Bearer");
    response.set_header("Connection", "close");
    return httplib::Server::HandlerResponse::Handled;
  }
  if (request.path != "/" || !request.has_param("token")) return httplib::Server::HandlerResponse::Unhandled;
  if (server.token.inQuery(request)) response.set_header("Set-Cookie", server.token.cookie());
  response.set_header("Cache-Control", "no-store");
  response.set_redirect(addressWithoutToken(request), 303);
  return httplib::Server::HandlerResponse::Handled;
}

template <typename Handle>
httplib::Server::Handler guarded(Handle handle) {
  return [handle](const httplib::Request& request, httplib::Response& response) {
    try {
      handle(request, response);
    } catch (const BadRequest& bad) {
      answerError(response, bad);
    } catch (const std::exception&) {
      answerError(response, {500, "the server could not answer"});
    }
  };
}

void addPage(httplib::Server& http) {
  for (const char* path : {"/", "/page.js", "/page.css"}) {
    http.Get(path, guarded([path](const httplib::Request&, httplib::Response& response) {
               const PageFile* file = pageFile(path);
               response.set_header("Content-Security-Policy",
                                   "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
                                   "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
               response.set_content(std::string(file->body), std::string(file->contentType));
             }));
  }
}

void addReads(httplib::Server& http, Server& server) {
  http.Get("/api/channels", guarded([&server](const httplib::Request&, httplib::Response& response) {
             const zelvik::Result<ChannelList> listed = listChannels(server.library.exports);
             if (!listed) throw BadRequest{503, registryFailure(server.library.path, listed.status)};
             const ChannelList& list = *listed;
             Json body;
             Json rows = Json::array();
             for (const ChannelRow& row : list.rows) {
               Json line = channelJson(row);
               putShownText(line, "channel", row.name);
               rows.push_back(std::move(line));
             }
             body["channels"] = std::move(rows);
             body["complete"] = list.complete;
             body["interval_ms"] = server.sampler.intervalMs();
             body["writes"] = server.allowWrites;
             answerJson(response, 200, body);
           }));
  http.Get("/api/pairs", guarded([&server](const httplib::Request& request, httplib::Response& response) {
             const PageRequest page = pageRequest(server, request);
             answerJson(response, 200, pageJson(server, page, *sampleOf(server, page.channel)));
           }));
  http.Get("/api/history", guarded([&server](const httplib::Request& request, httplib::Response& response) {
             const std::string channel = channelParameter(server, request);
             const std::string key = textParameter(request, "key", true);
             sampleOf(server, channel);
             Json body;
             putShownText(body, "channel", channel);
             putShownText(body, "key", key);
             body["interval_ms"] = server.sampler.intervalMs();
             Json samples = Json::array();
             const int64_t now = server.sampler.nowMs();
             for (const HistorySample& sample : server.sampler.history(channel, key))
               samples.push_back(Json::array({now - sample.atMs, sample.value}));
             body["samples"] = std::move(samples);
             answerJson(response, 200, body);
           }));
  http.Get("/api/events", guarded([&server](const httplib::Request& request, httplib::Response& response) {
             const PageRequest page = pageRequest(server, request);
             sampleOf(server, page.channel);
             const EventStreams::Ending ending = server.streams.open();
             server.sampler.wakeWaiters();  // the stream that this one ends, if any, ends now
             response.set_header("Cache-Control", "no-store");
             response.set_chunked_content_provider(
                 "text/event-stream",
                 [&server, page, ending, version = uint64_t{0}](size_t, httplib::DataSink& sink) mutable {
                   std::string problem;
                   const std::shared_ptr<const ChannelSample> sample = server.sampler.latest(page.channel, problem);
                   if (*ending) {
                     // The page is told, and does not open it again of itself.
                     const std::string last = "event: superseded\ndata: {}\n\n";
                     sink.write(last.data(), last.size());
                   }
                   if (!sample || interrupted() || *ending) {
                     sink.done();
                     return true;
                   }
                   std::string event = ": still here\n\n";
                   if (sample->version != version) {
                     version = sample->version;
                     event = "event: pairs\ndata: " + jsonLine(pageJson(server, page, *sample)) + "\n";
                   }
                   if (!sink.write(event.data(), event.size())) return false;
                   server.sampler.awaitChange(page.channel, version, kKeepAliveMs, *ending);
                   return true;
                 },
                 [&server, ending](bool) { server.streams.close(ending); });
           }));
}

void addWrites(httplib::Server& http, Server& server) {
  const auto change = [&server](bool remove) {
    return guarded([&server, remove](const httplib::Request& request, httplib::Response& response) {
      checkWrite(server, request);
      const std::string name = channelParameter(server, request);
      const std::string key = textParameter(request, "key", true);
      const std::string value = remove ? std::string() : textParameter(request, "value", true);
      std::optional<zelvik::Channel> channel = openHeldChannel(name, server.library);
      if (!channel) throw BadRequest{404, "no process holds channel " + inQuotes(name)};
      const zelvik::Status status = remove ? channel->erase(key) : channel->set(key, value);
      if (status == zelvik::Code::notFound) throw BadRequest{404, "no key " + inQuotes(key)};
      if (!status) throw BadRequest{409, status.message()};
      Json body;
      body["done"] = true;
      answerJson(response, 200, body);
    });
  };
  http.Post("/api/set", change(false));
  http.Post("/api/delete", change(true));
}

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

int runServe(const Invocation& invocation, const LoadedLibrary& library) {
  const std::string* bind = invocation.text("bind");
  const int32_t port = invocation.number("port", kDefaultPort);
  std::string problem;
  std::optional<AccessToken> token = AccessToken::make(port, problem);
  if (!token) return fail("cannot make the token: " + problem);
  Server server{library,
                Sampler(invocation.number("interval", kDefaultIntervalMs)),
                bind ? *bind : "127.0.0.1",
                port,
                invocation.hasFlag("allow-writes"),
                std::move(*token),
                {}};
  GuardedServer http([&server](const httplib::Request& request) { return server.token.shownIn(request); });
  setLimits(http);
  http.set_pre_routing_handler([&server](const httplib::Request& request, httplib::Response& response) {
    return admit(server, request, response);
  });
  addPage(http);
  addReads(http, server);
  addWrites(http, server);
  http.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (response.body.empty()) answerError(response, {response.status, "a request this server does not answer"});
  });
  if (!http.bind_to_port(server.bind, server.port))
    return fail("cannot listen on " + server.bind + " port " + std::to_string(server.port) +
                " (in use, or not an address of this machine)");
  catchInterrupts();
  const std::string host = server.bind.find(':') != std::string::npos ? "[" + server.bind + "]" : server.bind;
  const std::string address = "http://" + host + ":" + std::to_string(server.port) + "/";
  if (!isLoopback(server.bind))
    note("listening on " + server.bind + ": anyone who reaches this port and learns the address reads every "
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
