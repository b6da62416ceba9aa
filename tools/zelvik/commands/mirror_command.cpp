// zelvik mirror: keeps a channel and a Redis hash in step, both ways. This
// file reads the command line; the mirror itself is mirror/.
#include <cstdlib>
#include <optional>
#include <string>

#include "commands/command_list.h"
#include "commands/shared_options.h"
#include "commands/usage.h"
#include "mirror/run_mirror.h"

namespace zelvik_tool {
namespace {

// The options, checked; nothing, the wrong usage told, when they will not do.
std::optional<MirrorSettings> mirrorSettings(const Invocation& invocation, int& status) {
  MirrorSettings settings;
  // No count is checked here: the index relies on the command below asking for exactly one
  // argument.
  settings.channel = invocation.arguments[0];
  // The range of 1 to 3600000 ms is declared with the option below, so no bound is checked here.
  // The help text writes the default out as 50, so a change of kDefaultMirrorIntervalMs needs that
  // text changed too.
  settings.intervalMs = invocation.number("interval", kDefaultMirrorIntervalMs);
  settings.megabytes = invocation.number("size", kDefaultMegabytes);
  settings.once = invocation.hasFlag("once");
  settings.readOnly = invocation.hasFlag("read-only");
  settings.preferLocal = invocation.hasFlag("prefer-local");
  // Kept out of the settings, because it only decides whether a password in the URL is accepted
  // further down.
  const bool passwordInUrl = invocation.hasFlag("password-in-url");
  settings.json = invocation.hasFlag("json");
  const std::string* key = invocation.text("key");
  // Without --key, the channel prices gets the hash zelvik:prices. An empty --key still counts as
  // given: it does not fall back to this name and is turned down below.
  settings.hash = key ? *key : "zelvik:" + settings.channel;
  const std::string* url = invocation.text("redis");
  std::string problem;
  std::optional<RedisUrl> redis;
  // One problem is told at a time, in this order. The null test has to come first, since the last
  // branch reads through url. In the first three branches redis stays empty, which is what leads
  // to the exit for wrong usage.
  if (url == nullptr) {
    problem = "--redis URL is needed: where Redis is, redis://HOST:PORT[/DB]";
  } else if (settings.readOnly && settings.preferLocal) {
    problem = "--read-only and --prefer-local exclude each other: a mirror that only receives sends no values";
  } else if (settings.hash.empty()) {
    problem = "--key takes the name of a Redis hash, not the empty text";
  } else {
    redis = parseRedisUrl(*url, problem);
  }
  // Whether there is a password is known only once the URL is parsed. A URL without one passes
  // with or without the flag; a URL with one is refused even when the environment variable is set
  // as well.
  if (redis && !redis->password.empty() && !passwordInUrl) {
    // The text does not repeat the URL, so the password is not shown in it. Wrapping the first
    // part in std::string makes the + join texts, which two C strings cannot do.
    problem = std::string(
                  "the --redis URL holds a password, and every user of this machine can read a command "
                  "line (ps, /proc/PID/cmdline): give it in the environment variable ") +
              kRedisPasswordVariable + " instead, or add --password-in-url to take it from the URL all the same";
    // Emptying redis sends this case to the same exit as a URL that could not be parsed. Without
    // it the refused password would go on into the settings.
    redis.reset();
  }
  if (!redis) {
    // The exit status goes back through the reference, because the empty return value can only say
    // that there are no settings.
    status = wrongUsage(invocation.command, problem);
    return std::nullopt;
  }
  settings.redis = std::move(*redis);
  // The environment is asked only when the URL brought no password, so an allowed password in the
  // URL wins. getenv gives null for an unset variable, and a std::string must not be assigned from
  // null, hence the inner test.
  if (settings.redis.password.empty())
    if (const char* password = std::getenv(kRedisPasswordVariable)) settings.redis.password = password;
  return settings;
}

// kFailed is only a starting value: the one path of mirrorSettings that returns nothing overwrites
// it with the status of wrong usage.
int runMirrorCommand(const Invocation& invocation, const LoadedLibrary& library) {
  int status = kFailed;
  const std::optional<MirrorSettings> settings = mirrorSettings(invocation, status);
  return settings ? runMirror(*settings, library) : status;
}

}  // namespace

// Built at the first call and kept until the program ends, so the reference stays valid for its
// callers. The option names must match the texts that mirrorSettings looks up. Named initializers
// have to stand in the order in which Command declares its fields.
const Command& mirrorCommand() {
  static const Command command{
      .name = "mirror",
      .arguments = "CHANNEL",
      .fewestArguments = 1,
      .mostArguments = 1,
      .options = {textOption("redis", "URL", "where Redis is: redis://[[USER]:PASSWORD@]HOST[:PORT][/DB]"),
                  textOption("key", "NAME", "the Redis hash (default zelvik:CHANNEL)"),
                  numberOption("interval", "MS", "milliseconds between two looks at the channel (default 50)", 1,
                               3600000),
                  flagOption("once", "merge the channel and the hash once, then exit"),
                  flagOption("read-only", "only receive: the channel follows the hash"),
                  flagOption("prefer-local", "at the start, a key in both takes the channel's value"),
                  flagOption("password-in-url", "take a password in the URL, which every user can read in ps"),
                  sizeOption(), flagOption("json", "progress and problems as JSON Lines on standard output")},
      .summary = "keeps a channel and a Redis hash in step, both ways",
      .details =
          "Holds CHANNEL open and keeps it and the Redis hash NAME in step in both\n"
          "directions, so that channels of one name on several machines, each with its\n"
          "mirror, hold the same pairs. Every MS milliseconds it looks at the channel:\n"
          "a new key, a different value, a newer stamp or a deletion by any local\n"
          "process goes to Redis. The changes of other mirrors come through Redis at\n"
          "once and are stored here, and are not sent back. Conflicting writes: the one\n"
          "that reaches Redis last wins, except that a deletion wins over a value\n"
          "written before it, and every mirror takes what the hash holds.\n"
          "\n"
          "At the start the mirror merges: keys only in Redis come here, keys only here\n"
          "go to Redis, and a key in both takes Redis's value (the channel's with\n"
          "--prefer-local). When Redis cannot be reached the channel goes on working\n"
          "here, the mirror tries again with growing pauses (0.1 s to 5 s), and once\n"
          "connected compares everything again, both ways, so that nothing written\n"
          "here meanwhile is lost. A value the channel cannot hold (a zero byte, too\n"
          "long) is told and skipped. Beside the hash it keeps the stream NAME:changes\n"
          "and the sorted set NAME:deleted.\n"
          "\n"
          "Give the password in the environment variable ZELVIK_REDIS_PASSWORD: a\n"
          "command line is visible to every user of the machine (ps, /proc/PID/cmdline),\n"
          "so a password in the URL (redis://:PASSWORD@HOST) is refused unless\n"
          "--password-in-url allows it; encode @ : / in it as %40 %3A %2F. Neither is\n"
          "ever printed. rediss:// (TLS) is refused: the client is built without TLS.\n"
          "\n"
          "The mirror trusts no reply blindly. Each must come whole within 5 s (and a\n"
          "second more for each MiB of it), hold at most about 2.1 million elements and\n"
          "26 MiB, what a hash of the fullest 20 MiB channel takes, and have the shape\n"
          "that was asked for; any other ends the connection before a pair here changes,\n"
          "and the mirror tries again as after an outage. Progress and problems are\n"
          "lines on standard error. Ctrl-C or SIGTERM ends it at once, also while it\n"
          "waits for Redis; the exit status is 1 when it could not go on (with --once:\n"
          "when Redis could not be reached).",
      .run = runMirrorCommand,
  };
  return command;
}

}  // namespace zelvik_tool
