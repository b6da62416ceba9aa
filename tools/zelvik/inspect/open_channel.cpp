#include "inspect/open_channel.h"

#include "inspect/registered_channels.h"
#include "inspect/wait_limit.h"
#include "output/messages.h"

namespace zelvik_tool {
namespace {

// The ghost of a channel: its registration, left by a process that ended
// without closing it, while no process holds its memory.
std::string ghostHint(const std::string& name, const LoadedLibrary& library) {
  if (!isRegistered(name, library.exports)) return "";
  return "\n(a ghost: the registry of " + library.path +
         " lists it, left by a process that ended\nwithout closing it; `zelvik remove " + shellWord(name) +
         "` clears it)";
}

// Who holds the channel's memory, asked before an open, which makes this
// process a holder too; nothing, the failure told, for a name no channel
// can have or a system that will not say.
std::optional<Presence> presenceBeforeOpen(const std::string& name) {
  if (const std::optional<std::string> problem = nameProblem(name)) {
    fail(*problem, zelvik::Code::badArgument);
    return std::nullopt;
  }
  if (const std::optional<std::string> caveat = nameCaveat(name)) note(*caveat);
  workOn(name);
  Presence presence = inspectChannel(name);
  if (!presence.problem.empty()) {
    fail("cannot tell whether channel " + inQuotes(name) + " is held: " + presence.problem);
    return std::nullopt;
  }
  return presence;
}

std::optional<zelvik::Channel> open(const std::string& name, const LoadedLibrary& library, int32_t megabytes) {
  zelvik::Result<zelvik::Channel> opened = zelvik::Channel::open(name, megabytes, library.exports);
  if (!opened) {
    fail(openFailure(name, opened.status), opened.status);
    return std::nullopt;
  }
  return std::move(*opened);
}

}  // namespace

// A holder that lets go between the question and the open leaves the open
// with a new, empty channel, as if it had come a moment later.
std::optional<OpenedChannel> openChannel(const std::string& name, const LoadedLibrary& library, int32_t megabytes) {
  std::optional<Presence> before = presenceBeforeOpen(name);
  if (!before) return std::nullopt;
  // The registry is asked before the open too, which registers the channel.
  std::string note;
  if (!before->held) {
    note = "no other process holds channel " + inQuotes(name) +
           " open, so what is stored in it vanishes when this\ncommand exits. Keep the channel open with "
           "`zelvik hold " + shellWord(name) + "` in another terminal." + ghostHint(name, library);
  }
  std::optional<zelvik::Channel> channel = open(name, library, megabytes);
  if (!channel) return std::nullopt;
  return OpenedChannel{std::move(*channel), std::move(*before), std::move(note)};
}

std::optional<zelvik::Channel> openHeldChannel(const std::string& name, const LoadedLibrary& library) {
  const std::optional<Presence> before = presenceBeforeOpen(name);
  if (!before) return std::nullopt;
  if (!before->held) {
    fail("no process holds channel " + inQuotes(name) + " open; `zelvik channels` lists the held ones" +
         ghostHint(name, library));
    return std::nullopt;
  }
  return open(name, library, kDefaultMegabytes);
}

}  // namespace zelvik_tool
