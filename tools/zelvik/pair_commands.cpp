// get, set, del, exists, count, wipe: one operation on one channel.
#include <cstdio>
#include <string>

#include "commands.h"
#include "messages.h"
#include "open_channel.h"

namespace zelvik_tool {
namespace {

using zelvik::Code;

void printLine(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

int missingKey(const std::string& channel, const std::string& key, zelvik::Status status) {
  return fail("no key " + quoted(key) + " in channel " + quoted(channel), status);
}

}  // namespace

int runGet(const Invocation& invocation, const zelvik::Exports& exports) {
  const std::string& name = invocation.arguments[0];
  const std::string& key = invocation.arguments[1];
  std::optional<zelvik::Channel> channel = openHeldChannel(name, exports);
  if (!channel) return kFailed;
  const zelvik::Result<std::string> value = channel->get(key);
  if (value.status == Code::notFound) return missingKey(name, key, value.status);
  if (!value) return fail(operationFailure(name, "reading " + quoted(key), value.status), value.status);
  printLine(*value);  // the bytes as stored, for scripts
  return kSucceeded;
}

int runSet(const Invocation& invocation, const zelvik::Exports& exports) {
  const std::string& name = invocation.arguments[0];
  std::optional<OpenedChannel> opened = openChannel(name, exports);
  if (!opened) return kFailed;
  const zelvik::Status status = opened->channel.set(invocation.arguments[1], invocation.arguments[2]);
  if (!status) return fail(operationFailure(name, "storing " + quoted(invocation.arguments[1]), status), status);
  if (!opened->heldElsewhere) {
    std::fprintf(stderr,
                 "zelvik: note: no other process holds channel %s open, so the pair vanishes when this\n"
                 "command exits. Keep the channel open with `zelvik hold %s` in another terminal.\n",
                 quoted(name).c_str(), shellWord(name).c_str());
  }
  return kSucceeded;
}

int runDelete(const Invocation& invocation, const zelvik::Exports& exports) {
  const std::string& name = invocation.arguments[0];
  const std::string& key = invocation.arguments[1];
  std::optional<zelvik::Channel> channel = openHeldChannel(name, exports);
  if (!channel) return kFailed;
  const zelvik::Status status = channel->erase(key);
  if (status == Code::notFound) return missingKey(name, key, status);
  if (!status) return fail(operationFailure(name, "deleting " + quoted(key), status), status);
  return kSucceeded;
}

int runExists(const Invocation& invocation, const zelvik::Exports& exports) {
  const std::string& name = invocation.arguments[0];
  std::optional<zelvik::Channel> channel = openHeldChannel(name, exports);
  if (!channel) return kFailed;
  const zelvik::Result<bool> found = channel->contains(invocation.arguments[1]);
  if (!found)
    return fail(operationFailure(name, "looking up " + quoted(invocation.arguments[1]), found.status), found.status);
  printLine(*found ? "yes" : "no");
  return *found ? kSucceeded : kFailed;
}

int runCount(const Invocation& invocation, const zelvik::Exports& exports) {
  const std::string& name = invocation.arguments[0];
  std::optional<zelvik::Channel> channel = openHeldChannel(name, exports);
  if (!channel) return kFailed;
  const zelvik::Result<int32_t> count = channel->size();
  if (!count) return fail(operationFailure(name, "counting the pairs", count.status), count.status);
  printLine(std::to_string(*count));
  return kSucceeded;
}

int runWipe(const Invocation& invocation, const zelvik::Exports& exports) {
  const std::string& name = invocation.arguments[0];
  std::optional<zelvik::Channel> channel = openHeldChannel(name, exports);
  if (!channel) return kFailed;
  const zelvik::Result<int32_t> removed = channel->wipe(invocation.arguments[1]);
  if (!removed) return fail(operationFailure(name, "wiping", removed.status), removed.status);
  printLine(std::to_string(*removed));
  return kSucceeded;
}

}  // namespace zelvik_tool
