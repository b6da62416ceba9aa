// channels and dump: looking at what is there.
#include <cstdio>
#include <string>

#include "commands.h"
#include "messages.h"
#include "open_channel.h"
#include "pair_output.h"
#include "snapshot.h"
#include "table.h"
#include "text_escape.h"

namespace zelvik_tool {
namespace {

void print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

int runChannels(const Invocation&, const zelvik::Exports& exports) {
  Table table({{"POS", true}, {"NAME"}, {"PAIRS", true}, {"USED BYTES", true}});
  int listed = 0;
  const int32_t count = zelvik::channelCount(exports);
  for (int32_t position = 0; position < count; ++position) {
    const zelvik::Result<std::string> name = zelvik::channelAt(position, exports);
    if (!name) break;  // channels were closed meanwhile
    zelvik::Result<zelvik::Channel> channel = zelvik::Channel::open(*name, kDefaultMegabytes, exports);
    // A channel that was new to the registry closed while it was listed:
    // the open made it anew, and closing it again lets it go.
    if (!channel || channel.status != zelvik::Code::alreadyOpen) continue;
    const zelvik::Result<Usage> usage = measure(*channel);
    if (!usage) return fail(operationFailure(*name, "measuring", usage.status), usage.status);
    table.addRow({std::to_string(position), escapeForTerminal(*name), std::to_string(usage->pairs),
                  std::to_string(usage->usedBytes)});
    ++listed;
  }
  if (listed == 0) {
    print("no channel is open\n");
    return kSucceeded;
  }
  print(table.render());
  return kSucceeded;
}

int runDump(const Invocation& invocation, const zelvik::Exports& exports) {
  const std::string& name = invocation.arguments[0];
  std::optional<zelvik::Channel> channel = openHeldChannel(name, exports);
  if (!channel) return kFailed;
  const zelvik::Result<std::vector<PairRow>> rows = readPairs(*channel);
  if (!rows) return fail(operationFailure(name, "reading the pairs", rows.status), rows.status);
  print(invocation.hasFlag("json") ? pairJsonLines(*rows) : pairTable(*rows));
  return kSucceeded;
}

}  // namespace zelvik_tool
