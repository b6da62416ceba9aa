// What each command takes and what its --help says.
#include "commands.h"

namespace zelvik_tool {
namespace {

// One flag shared by the commands whose --json means the same thing; mirror declares its own
// "json" because its help text differs. Each entry copies the OptionSpec, which holds only
// pointers to string literals, so a copy is cheap and its texts last as long as the program. The
// constant is set by a function call at startup, so allCommands() must not be called first from
// the initializer of a global in another source file: it could then copy this before it is filled
// in.
const OptionSpec kJson = flagOption("json", "JSON Lines for scripts (the README has the fields)");
// Shared by hold and mirror, the two commands that may make a channel. The last two numbers are
// the inclusive range that a given value is held to, so 2 and 20 pass and 1 and 21 do not. The
// default in the help text is only text: OptionSpec has no field for it, and the command passes
// its own fallback to Invocation::number(). Whoever changes the default or the range has to change
// the words here as well.
const OptionSpec kSize =
    numberOption("size", "MB", "the size of a channel made now, 2 to 20 MiB (default 2)", 2, 20);

#ifdef ZELVIK_TOOL_MIRROR
// Both branches must define this macro, since mirror's entry below uses it without a condition. It
// has to be a macro that expands to a string literal: the entry relies on the compiler joining
// neighbouring literals into one text, which it cannot do with a const char* variable.
#define ZELVIK_TOOL_MIRROR_WHERE ""
#else
// Joined directly to the last sentence of mirror's help, so the two newlines at the start are what
// set this paragraph apart. The command stays in the table in this build too, with the same
// options and the same help before this paragraph. That also means runMirror is named in every
// build, so a build without the mirror still needs a definition of it to link.
#define ZELVIK_TOOL_MIRROR_WHERE                                                          \
  "\n\nThis tool is built without the mirror: it needs hiredis, Redis's C client,\n" \
  "which is built for Linux only. Run the mirror on Linux."
#endif

}  // namespace

// The fields of an entry are given by position, in the order of CommandSpec: name, arguments as
// shown, fewest, most, options, summary, details, function and, where needed, failure status. The
// argument text and the two numbers say the same thing twice and must change together: "CHANNEL
// KEY [VALUE]" goes with 2 and 3, as the bracketed one may be left out. The function may index its
// arguments up to the fewest without a test, as runCheck does with arguments[0], so lowering that
// number means changing the function too.
const std::vector<CommandSpec>& allCommands() {
  // Option names are matched as text at run time: runCheck asks for "repair" and "json", and a
  // name changed only here still compiles but leaves the flag unseen. Ranges belong to the entry,
  // so --interval 5 suits mirror (from 1) but not watch (from 10) or serve (from 50). Only exists
  // sets the last field, to kUnanswered, because its 1 already means "no"; the others keep
  // kFailed. serve is compiled out on Windows, so code that looks it up there must expect not to
  // find it.
  static const std::vector<CommandSpec> commands = {
      {"channels", "", 0, 0,
       {kJson, flagOption("names", "only the names of the held channels, one a line")},
       "the channels of this user, with their state and room",
       "Lists the channels, one row each: its name; its state; its number of pairs;\n"
       "the bytes its pairs take (20 bytes a pair besides its key and value: on Linux\n"
       "the usedBytes that `zelvik check` reports less the holes that changes left,\n"
       "which count as free); the bytes still free for new pairs; its capacity, the\n"
       "channel's size (2 to 20 MiB, fixed by the process that made it) less its\n"
       "header (24 bytes on Linux, 8 on Windows), so that used and free add up to it;\n"
       "and, where the system can tell (Linux), the ids of the processes that hold it.\n"
       "\n"
       "A channel is held while some process keeps its shared memory open, whatever\n"
       "any registry says. The states:\n"
       "  held          its memory is held by some process\n"
       "  ghost         the library's registry lists it, but no process holds its\n"
       "                memory: a process that had it open ended without closing it\n"
       "                (killed, or its terminal closed). `zelvik remove CHANNEL`\n"
       "                clears the registration.\n"
       "  unregistered  held, but not in the registry of the library file this tool\n"
       "                loaded: opened through another copy of the library file.\n"
       "On Linux every held channel of this user is listed, from the user's shared\n"
       "memory objects (in /dev/shm, in a directory of the user's own when the user\n"
       "has a home); on Windows the registry of the loaded zelvik.dll says\n"
       "which channels there are, so channels opened only through another copy of\n"
       "zelvik.dll are not listed (`get` and the other commands still find them).",
       runChannels},
      {"dump", "CHANNEL", 1, 1, {kJson}, "every pair with its age, as a table or JSON Lines",
       "Shows every pair of CHANNEL in position order, with the milliseconds since it\n"
       "was last stored, as an aligned table. Bytes that could act on a terminal or\n"
       "hide in it are escaped: \\n, \\t, \\r, \\\\, \\xNN for control bytes and bytes\n"
       "that are not UTF-8, \\uXXXX (\\UXXXXXXXX past U+FFFF) for the line and\n"
       "paragraph separators, the bidirectional marks, embeddings, overrides and\n"
       "isolates, and the invisible format characters, so that no key or value can\n"
       "pass for another. On a terminal, long keys and values are cut to fit its\n"
       "width, measured in the columns each character takes (two for wide ones, none\n"
       "for combining marks); elsewhere they come whole. With --json each pair is one\n"
       "line {\"position\",\"key\",\"value\",\"age_ms\"}, whole and in pure ASCII,\n"
       "which `zelvik load` reads back.",
       runDump},
      {"load", "CHANNEL [FILE]", 1, 2,
       {flagOption("plain", "read key<TAB>value lines even when the first one starts with {")},
       "stores the pairs of a file or of standard input",
       "Stores the pairs of FILE (standard input when FILE is - or missing) in\n"
       "CHANNEL, in the order they come, replacing the values of keys that are there.\n"
       "It reads the JSON Lines that `zelvik dump --json` writes, and lines of a key,\n"
       "a tab and a value (the value is the rest of the line, a carriage return before\n"
       "the line end dropped); input whose first line starts with { is JSON Lines,\n"
       "unless --plain says otherwise. Empty lines are skipped. The whole input is\n"
       "read and checked before the first pair is stored: bad input stores nothing\n"
       "and names the line. Keys and values that are not UTF-8 come back exactly\n"
       "from the \"key_hex\" and \"value_hex\" fields of JSON Lines. A channel holds no\n"
       "zero byte. To restore a channel exactly, wipe it first (`zelvik wipe CHANNEL\n"
       "\"\"`). As with `set`, the pairs vanish when no other process holds CHANNEL.",
       runLoad},
      {"get", "CHANNEL KEY", 2, 2,
       {kJson, flagOption("raw", "the value's bytes alone, without the newline after them")},
       "the value of a key",
       "Prints the value of KEY in CHANNEL, its bytes as they are, and a newline;\n"
       "with --raw only the bytes, so that `zelvik get --raw C K > FILE` and\n"
       "`zelvik set C K --file FILE` carry a value through a file unchanged. Fails\n"
       "when there is no such key.",
       runGet},
      {"set", "CHANNEL KEY [VALUE]", 2, 3,
       {textOption("file", "PATH", "store the bytes of the file at PATH as the value")},
       "stores a pair",
       "Stores VALUE under KEY in CHANNEL, replacing the value that is there. A\n"
       "VALUE of - stores the bytes of standard input, and --file PATH those of a\n"
       "file, exactly as they are (a newline at the end included), for values too\n"
       "long or too odd for a command line; a channel holds no zero byte. A channel\n"
       "lives only while some process holds it open: when no other process holds\n"
       "CHANNEL, the pair vanishes as soon as this command exits (keep the channel\n"
       "open with `zelvik hold CHANNEL`). Put -- before a KEY or VALUE that starts\n"
       "with -- or is -h.",
       runSet},
      {"del", "CHANNEL KEY", 2, 2, {}, "deletes a pair",
       "Deletes the pair of KEY from CHANNEL. Fails when there is no such key.", runDelete},
      {"exists", "CHANNEL KEY", 2, 2, {kJson}, "whether a key is stored",
       "Prints yes or no. As for grep, the exit status is 0 for yes, 1 for no and 2\n"
       "when the question could not be answered (no process holds CHANNEL, a bad\n"
       "name, wrong usage).",
       runExists, kUnanswered},
      {"count", "CHANNEL", 1, 1, {kJson}, "the number of pairs", "Prints the number of pairs in CHANNEL.",
       runCount},
      {"wipe", "CHANNEL PREFIX", 2, 2, {}, "deletes every pair whose key starts with PREFIX",
       "Deletes every pair of CHANNEL whose key starts with PREFIX, and prints how\n"
       "many went. The empty PREFIX (\"\") deletes every pair.",
       runWipe},
      {"check", "CHANNEL", 1, 1,
       {flagOption("repair", "cut a damaged channel back to its whole records"), kJson},
       "whether a channel's bytes are whole",
       "Checks the bytes of CHANNEL under its data lock: the records cover the used\n"
       "bytes exactly, the count agrees, every record's check words agree with its\n"
       "lengths, no key repeats and no text holds a zero byte. Prints whether the\n"
       "channel is whole and where each problem lies; the exit status is 0 when it\n"
       "is whole and 1 when it is damaged. Damage is what a stray write into the\n"
       "memory leaves (a change that a killed process left cut short is completed\n"
       "from the channel's journal by the next one to take the lock, this check\n"
       "included); where a walk meets the damage it stops and says so (code -10),\n"
       "and where keys are found by walking, a damaged channel refuses new keys,\n"
       "since they would land where no search finds them. On Linux it also checks\n"
       "that the index of the keys agrees with the records. With --repair the\n"
       "records from the first damaged one on are dropped, the header is set to\n"
       "what is left, of a key stored twice only the later record (the newer\n"
       "store) is kept, what it did is printed, and the index is built afresh;\n"
       "the exit status stays 1. Use it when a call fails with code -10 or check reports\n"
       "damage, once the processes that wrote the channel are done with the pairs\n"
       "that will be dropped.",
       runCheck},
      {"remove", "CHANNEL", 1, 1,
       {flagOption("force", "remove the registration of a channel that is held, too")},
       "clears a ghost from the registry",
       "Removes CHANNEL from the registry of the library file this tool loaded, as\n"
       "cacheChannelRemoveA does: for the ghost that a process leaves when it ends\n"
       "without closing a channel (see `zelvik channels`). A channel whose memory is\n"
       "held is left alone unless --force is given: its holders keep using it, but\n"
       "the registry no longer lists it. The pairs of a channel are never touched.",
       runRemove},
      {"watch",
       "CHANNEL",
       1,
       1,
       {numberOption("interval", "MS", "milliseconds between two frames (default 500)", 10, 3600000),
        numberOption("frames", "N", "stop after N frames (default: until Ctrl-C)", 1, 1000000)},
       "a live view of a channel",
       "Shows the pairs of CHANNEL with their ages and redraws them in place every\n"
       "MS milliseconds; a * marks a pair whose value changed since the frame\n"
       "before. Ctrl-C ends it. When the output is no terminal, the frames follow\n"
       "each other, values whole. Watching holds the channel open.",
       runWatch},
      {"hold",
       "CHANNEL",
       1,
       1,
       {kSize},
       "keeps a channel open until interrupted",
       "Opens CHANNEL, making it when no process holds it, and keeps it open until\n"
       "Ctrl-C, SIGTERM or, on Linux, the SIGHUP of a closing terminal, and then\n"
       "closes it: a channel, and every pair in it, lives only while some process\n"
       "holds it open. The size applies only when the channel is made now.",
       runHold},
      {"mirror",
       "CHANNEL",
       1,
       1,
       {textOption("redis", "URL", "where Redis is: redis://[[USER]:PASSWORD@]HOST[:PORT][/DB]"),
        textOption("key", "NAME", "the Redis hash (default zelvik:CHANNEL)"),
        numberOption("interval", "MS", "milliseconds between two looks at the channel (default 50)", 1, 3600000),
        flagOption("once", "merge the channel and the hash once, then exit"),
        flagOption("read-only", "only receive: the channel follows the hash"),
        flagOption("prefer-local", "at the start, a key in both takes the channel's value"),
        flagOption("password-in-url", "take a password in the URL, which every user can read in ps"), kSize,
        flagOption("json", "progress and problems as JSON Lines on standard output")},
       "keeps a channel and a Redis hash in step, both ways",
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
       "when Redis could not be reached)." ZELVIK_TOOL_MIRROR_WHERE,
       runMirror},
#ifndef _WIN32
      {"serve",
       "",
       0,
       0,
       {textOption("bind", "ADDRESS", "the address to listen on (default 127.0.0.1, this machine only)"),
        numberOption("port", "N", "the port to listen on (default 7411)", 1, 65535),
        numberOption("interval", "MS", "milliseconds between two samples of a watched channel (default 250)", 50,
                     60000),
        flagOption("allow-writes", "let the page set and delete pairs")},
       "the channels in a web browser, live",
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
       runServe},
#endif
      {"crc32", "TEXT", 1, 1, {}, "the CRC-32 of a text",
       "Prints the CRC-32 (as zlib computes it) of the bytes of TEXT, as 8\n"
       "hexadecimal digits.",
       runCrc32},
      {"md5", "TEXT", 1, 1, {}, "the MD5 digest of a text",
       "Prints the MD5 digest of the bytes of TEXT as 32 upper-case hexadecimal\n"
       "digits.",
       runMd5},
  };
  // The table is built once, at the first call, and is const from then on, so a pointer to an
  // entry, such as Invocation::command, stays valid after the call returns. Returning a copy
  // instead would leave such a pointer dangling as soon as the copy was gone.
  return commands;
}

}  // namespace zelvik_tool
