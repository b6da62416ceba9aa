/*
 * Opens channels for the benchmarks and keeps the filled ones for reuse. filledChannel and
 * numericChannel each hand their own map and value function to kept, which calls fill on the first
 * request for a size and returns the same handle afterwards.
 */
#include "exports/channels.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

#include "support/process_id.h"

namespace zelvik::bench {
namespace {

using ValueOf = std::function<std::string(size_t)>;

zelvik_channel* fill(const char* role, size_t pairs, const ValueOf& valueOf) {
  zelvik_channel* channel = openBenchChannel(uniqueChannelName(role));
  const Workload& work = workload(pairs);
  for (size_t i = 0; i < pairs; ++i) cacheSetA(channel, work.keys[i].c_str(), valueOf(i).c_str());
  // A refused pair or a repeated key leaves the count short, and timings would then be reported
  // for a size the channel does not have.
  if (cacheCount(channel) != static_cast<int32_t>(pairs)) {
    std::fprintf(stderr, "a %s channel of %zu pairs holds %d\n", role, pairs, cacheCount(channel));
    std::abort();
  }
  return channel;
}

using ChannelsBySize = std::map<size_t, zelvik_channel*>;

zelvik_channel* kept(ChannelsBySize& channels, const char* role, size_t pairs, const ValueOf& valueOf) {
  // A size not seen before gets a null entry here; the reference lets the next line store the new
  // handle in the map.
  zelvik_channel*& channel = channels[pairs];
  if (channel == nullptr) channel = fill(role, pairs, valueOf);
  return channel;
}

}  // namespace

std::string uniqueChannelName(const char* role) {
  static int serial = 0;
  return "bench_" + std::string(role) + "_" + std::to_string(currentProcessId()) + "_" + std::to_string(serial++);
}

zelvik_channel* openBenchChannel(const std::string& name, int32_t megabytes) {
  zelvik_channel* channel = cacheInitA(name.c_str(), megabytes);
  if (channel == nullptr) {
    std::fprintf(stderr, "cannot open the channel %s (error %d)\n", name.c_str(), cacheError(nullptr));
    std::abort();
  }
  return channel;
}

std::string numericValue(size_t i) {
  // For i = 42 the text starts "42,5" and x fills it up to kValueBytes.
  std::string text = std::to_string(i) + ",5";
  text.resize(kValueBytes, 'x');
  return text;
}

zelvik_channel* filledChannel(size_t pairs) {
  static ChannelsBySize channels;
  const Workload& work = workload(pairs);
  return kept(channels, "filled", pairs, [&work](size_t i) { return work.values[i]; });
}

zelvik_channel* numericChannel(size_t pairs) {
  // A map shared with filledChannel would return workload values for a size already filled there.
  static ChannelsBySize channels;
  return kept(channels, "numeric", pairs, numericValue);
}

}  // namespace zelvik::bench
