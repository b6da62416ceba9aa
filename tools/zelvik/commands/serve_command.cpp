// zelvik serve: the channels in a browser, live. This file reads the
// command line; the server itself is serve/.
#include "commands/command_list.h"
#include "serve/run_server.h"

namespace zelvik_tool {
namespace {

// Copies the parsed options into ServeSettings and passes them with the loaded library to
// runServer, whose result becomes the command's own.
int runServeCommand(const Invocation& invocation, const LoadedLibrary& library) {
  ServeSettings settings;
  // Without --bind the pointer is null and settings.bind keeps the value ServeSettings starts
  // with, so that default lives there and not here.
  if (const std::string* bind = invocation.text("bind")) settings.bind = *bind;
  // The range 1 to 65535 stands with the option below and is not tested again here. The default is
  // written twice, in this constant and in the words of the option's help, so change both
  // together.
  settings.port = invocation.number("port", kDefaultServePort);
  // The option's limits span 50, up to 20 samples a second, to 60000, one a minute.
  settings.intervalMs = invocation.number("interval", kDefaultSampleIntervalMs);
  // False unless the flag is given, so a plain `zelvik serve` only reads.
  settings.allowWrites = invocation.hasFlag("allow-writes");
  return runServer(settings, library);
}

}  // namespace

// The description is built on the first call and lives until the program ends, so callers may keep
// the reference.
const Command& serveCommand() {
  // The fields are named in the order Command declares them, which C++ demands of designated
  // initializers: a new field goes in at its declared place.
  static const Command command{
      .name = "serve",
      .arguments = "",
      .fewestArguments = 0,
      .mostArguments = 0,
      .options = {textOption("bind", "ADDRESS", "the address to listen on (default 127.0.0.1, this machine only)"),
                  numberOption("port", "N", "the port to listen on (default 7411)", 1, 65535),
                  numberOption("interval", "MS", "milliseconds between two samples of a watched channel (default 250)",
                               50, 60000),
                  flagOption("allow-writes", "let the page set and delete pairs")},
      .summary = "the channels in a web browser, live",
      .details =
          "Serves a page that shows the channels, the pairs of one channel changing in\n"
          "place, and a plot of the recent values of every value that reads as a\n"
          "number (\"1,25\" too), with the JSON API that the page reads (the README has\n"
          "it). Keys, values and names show escaped as dump prints them; a key or value\n"
          "longer than 200 characters is cut until clicked. A channel that a page looks\n"
          "at is sampled every MS milliseconds and held open while it is looked at, and\n"
          "for 10 seconds after.\n"
          "\n"
          "Every user of the machine can reach loopback, so the server answers only\n"
          "requests that show the token it makes at start (128 random bits) and prints\n"
          "in its address, http://127.0.0.1:7411/?token=...: open that address. The\n"
          "page keeps the token in a cookie (HttpOnly, SameSite=Strict) and drops it\n"
          "from the address bar; a script sends \"Authorization: Bearer TOKEN\". Another\n"
          "user, or a request without the token, gets 401 from every route, and no\n"
          "channel is opened or kept open for it. A request must arrive in full within\n"
          "3 seconds; at most 16 connections that have not shown the token are open, and\n"
          "a new one closes the oldest; at most 16 event streams are open, and a new\n"
          "one ends the oldest, so the newest page always gets one.\n"
          "\n"
          "The server listens on 127.0.0.1 unless --bind says otherwise: then anyone\n"
          "who reaches the port and has the address reads every channel of this user,\n"
          "and HTTP carries the token in the clear. It changes nothing unless\n"
          "--allow-writes is given, and then only for requests from its own page.\n"
          "Ctrl-C ends it. Linux only.",
      .run = runServeCommand,
  };
  return command;
}

}  // namespace zelvik_tool
