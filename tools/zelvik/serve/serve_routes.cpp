/*
 * Answers the page and its API from the shared ServeState. admit() runs ahead of the routes and
 * stops refused requests; a route that reads pairs then checks its parameters, takes a sample of
 * the channel from the sampler and turns it into JSON. A change opens the channel itself and does
 * not touch the sampler, so a watched channel shows it with the sampler's next round. The event
 * stream sends the same page of pairs again whenever the sample's version moves on. The handlers
 * keep a reference to the ServeState, which must outlive them.
 */
#include "serve/serve_routes.h"

#include "host/interrupt.h"
#include "inspect/channel_list.h"
#include "inspect/open_channel.h"
#include "inspect/registered_channels.h"
#include "output/messages.h"
#include "serve/serve_page.h"
#include "serve/serve_requests.h"

namespace zelvik_tool {
namespace {

constexpr int32_t kDefaultPageRows = 200;
constexpr int32_t kMostPageRows = 1000;
constexpr int32_t kMostOffset = 10000000;
constexpr int32_t kKeepAliveMs = 5000;  // how soon a stream notices that its viewer left

std::string channelParameter(ServeState& server, const httplib::Request& request) {
  std::string name = textParameter(request, "channel", true);
  if (const std::optional<std::string> problem = nameProblem(name)) throw BadRequest{400, *problem};
  // A watched channel skips the look at its holders, so the repeated requests of an open page cost
  // one map lookup here. Such a name can still pass after the last holder has left, which is why a
  // change checks again when it opens the channel.
  if (!server.sampler.isWatched(name) && !inspectChannel(name).held)
    throw BadRequest{404, "no process holds channel " + inQuotes(name)};
  return name;
}

std::shared_ptr<const ChannelSample> sampleOf(ServeState& server, const std::string& channel) {
  std::string problem;
  // The first call for a channel opens it and starts the sampling; later ones renew the time after
  // which it is forgotten. The shared pointer keeps the sample whole while the sampler puts newer
  // ones in its place.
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

PageRequest pageRequest(ServeState& server, const httplib::Request& request) {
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
Json pageJson(ServeState& server, const PageRequest& page, const ChannelSample& sample) {
  Json body;
  putShownText(body, "channel", page.channel);
  Json rows = Json::array();
  int64_t matching = 0;
  // Ages were measured when the sample was taken: a pair 40 ms old then, asked for 300 ms later,
  // is given as 340.
  const int64_t sinceSample = server.sampler.nowMs() - sample.atMs;
  for (const PairRow& row : sample.pairs) {
    if (row.key.compare(0, page.prefix.size(), page.prefix) != 0) continue;
    // With offset 200 and limit 100, the matches numbered 200 to 299 become rows. The loop goes on
    // counting after them, since total covers every match and not just this page.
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
void checkWrite(const ServeState& server, const httplib::Request& request) {
  if (!server.allowWrites) throw BadRequest{403, "this server is read-only; start it with --allow-writes"};
  if (!fromOwnOrigin(request)) throw BadRequest{403, "a change must come from the page's own origin"};
}

// Before any route: a refused request gets one short answer, no route runs
// for it, so it opens and keeps alive nothing, and its connection is closed.
// The page's address with the token gets the cookie that keeps it, and
// sends the browser on to the address without it.
httplib::Server::HandlerResponse admit(const ServeState& server, const httplib::Request& request,
                                       httplib::Response& response) {
  if (const std::optional<Refusal> refusal = refusalOf(request, server.token, server.bind, server.port)) {
    answerError(response, {refusal->status, refusal->message});
    if (refusal->status == 401) response.set_header("WWW-Authenticate", "Bearer");
    response.set_header("Connection", "close");
    return httplib::Server::HandlerResponse::Handled;
  }
  if (request.path != "/" || !request.has_param("token")) return httplib::Server::HandlerResponse::Unhandled;
  // A request admitted by its cookie may carry an old or wrong ?token=: it gets no new cookie, but
  // the browser is still sent on to the address without it.
  if (server.token.inQuery(request)) response.set_header("Set-Cookie", server.token.cookie());
  // no-store keeps this answer out of the browser's cache, and 303 makes the browser fetch the new
  // address with GET.
  response.set_header("Cache-Control", "no-store");
  response.set_redirect(addressWithoutToken(request), 303);
  return httplib::Server::HandlerResponse::Handled;
}

void addPage(httplib::Server& http) {
  for (const char* path : {"/", "/page.js", "/page.css"}) {
    http.Get(path, guarded([path](const httplib::Request&, httplib::Response& response) {
               const PageFile* file = pageFile(path);
               // Everything is forbidden first, then scripts, styles, images and connections are
               // opened to this origin alone, so an inline script or style in the page would have
               // no effect.
               response.set_header("Content-Security-Policy",
                                   "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
                                   "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
               response.set_content(std::string(file->body), std::string(file->contentType));
             }));
  }
}

void addReads(httplib::Server& http, ServeState& server) {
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
             // The temporary pointer from sampleOf lives to the end of this statement, so the
             // sample cannot go while pageJson reads it.
             answerJson(response, 200, pageJson(server, page, *sampleOf(server, page.channel)));
           }));
  http.Get("/api/history", guarded([&server](const httplib::Request& request, httplib::Response& response) {
             const std::string channel = channelParameter(server, request);
             const std::string key = textParameter(request, "key", true);
             // The result is not needed, but the call starts the watch when there is none, so that
             // history() has a channel to look in, and a channel that cannot be read gets its 503.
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
             // Asked before the stream starts, while a failure can still be answered with a
             // status, and before open(), so that a request that fails here does not end the
             // stream already running.
             sampleOf(server, page.channel);
             const EventStreams::Ending ending = server.streams.open();
             server.sampler.wakeWaiters();  // the stream that this one ends, if any, ends now
             response.set_header("Cache-Control", "no-store");
             // cpp-httplib calls the provider again and again until it calls done() or returns
             // false; a call sends its event and then waits for the next change. Sample versions
             // start at 1, so the initial 0 makes the first call send the pairs at once.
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
                   // After kKeepAliveMs without a change the comment line goes out instead of
                   // pairs: browsers skip it, but the write fails once the viewer is known to have
                   // gone, and that ends the stream and frees its thread.
                   if (!sink.write(event.data(), event.size())) return false;
                   server.sampler.awaitChange(page.channel, version, kKeepAliveMs, *ending);
                   return true;
                 },
                 [&server, ending](bool) { server.streams.close(ending); });
           }));
}

void addWrites(httplib::Server& http, ServeState& server) {
  const auto change = [&server](bool remove) {
    return guarded([&server, remove](const httplib::Request& request, httplib::Response& response) {
      // Checked before any parameter is read, so a refused change never touches a channel.
      checkWrite(server, request);
      const std::string name = channelParameter(server, request);
      const std::string key = textParameter(request, "key", true);
      // An empty value can be set, with value= in the request; leaving the parameter out is
      // refused.
      const std::string value = remove ? std::string() : textParameter(request, "value", true);
      std::optional<zelvik::Channel> channel = openHeldChannel(name, server.library);
      if (!channel) throw BadRequest{404, "no process holds channel " + inQuotes(name)};
      const zelvik::Status status = remove ? channel->erase(key) : channel->set(key, value);
      // Tested before the general case, which would answer a missing key with 409.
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

}  // namespace

void addRoutes(GuardedServer& http, ServeState& server) {
  http.set_pre_routing_handler([&server](const httplib::Request& request, httplib::Response& response) {
    return admit(server, request, response);
  });
  addPage(http);
  addReads(http, server);
  addWrites(http, server);
  http.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    // An answer that already has its JSON, from admit() or a route, is left alone; an empty body
    // is what an unknown path leaves, and it gets a message under the status already set.
    if (response.body.empty()) answerError(response, {response.status, "a request this server does not answer"});
  });
}

}  // namespace zelvik_tool
