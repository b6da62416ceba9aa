// dump and load: a whole channel out and in.
#include <cstdio>
#include <string>

#include "commands.h"
#include "host.h"
#include "input_bytes.h"
#include "messages.h"
#include "open_channel.h"
#include "pair_lines.h"
#include "pair_output.h"
#include "snapshot.h"
#include "util/counted.h"

namespace zelvik_tool {
namespace {

// Input larger than this is no channel's: the largest is 20 MiB, and the
// JSON of a value that is not UTF-8 takes a few bytes for each of its bytes.
constexpr size_t kLargestInput = 256u << 20;

// Writes by length and not as a format, so zero bytes and percent signs in the text go out as they
// are.
void print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

int runDump(const Invocation& invocation, const LoadedLibrary& library) {
  const std::string& name = invocation.arguments[0];
  std::optional<zelvik::Channel> channel = openHeldChannel(name, library);
  if (!channel) return kFailed;
  // The pairs are all read before the first byte is printed, so a failed read leaves no partial
  // dump on the output.
  const zelvik::Result<std::vector<PairRow>> rows = readPairs(*channel);
  if (!rows) return fail(operationFailure(name, "reading the pairs", rows.status), rows.status);
  print(invocation.hasFlag("json") ? pairJsonLines(*rows) : pairTable(*rows, host::terminalColumns()));
  return kSucceeded;
}

int runLoad(const Invocation& invocation, const LoadedLibrary& library) {
  const std::string& name = invocation.arguments[0];
  // Without a second argument the path is "-", the usual name for standard input.
  const std::string path = invocation.arguments.size() > 1 ? invocation.arguments[1] : "-";
  std::string problem;
  const std::optional<std::string> input = readWholeInput(path, kLargestInput, problem);
  if (!input) return fail(problem);
  // The whole input is parsed before the channel is opened, which is what lets the message promise
  // that nothing was stored.
  const std::optional<std::vector<Pair>> pairs = parsePairLines(*input, invocation.hasFlag("plain"), problem);
  if (!pairs) return fail(inputName(path) + ", " + problem + "; nothing was stored");

  std::optional<OpenedChannel> opened = openChannel(name, library);
  if (!opened) return kFailed;
  // Pairs go in one by one and are not taken back on a failure. The index is also the number
  // stored so far: if the pair at index 2 fails, the message counts 2 pairs before it, and those
  // stay in the channel.
  for (size_t stored = 0; stored < pairs->size(); ++stored) {
    const Pair& pair = (*pairs)[stored];
    const zelvik::Status status = opened->channel.set(pair.key, pair.value);
    if (!status) {
      return fail(operationFailure(name, "storing " + inQuotes(pair.key), status) + "; stored before it: " +
                      zelvik::counted(static_cast<int64_t>(stored), "pair"),
                  status);
    }
  }
  print("stored " + zelvik::counted(static_cast<int64_t>(pairs->size()), "pair") + " in channel " + inQuotes(name) +
        "\n");
  if (!opened->unheldNote.empty()) note(opened->unheldNote);
  return kSucceeded;
}

}  // namespace zelvik_tool
