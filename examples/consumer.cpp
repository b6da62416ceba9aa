// The consumer of the demo, in another process: reads the producer's
// readings as doubles (the decimal comma becomes a point) with the
// milliseconds since each was last updated.
//
//   consumer CHANNEL READS
//
// It waits up to five seconds for the first reading, then reads READS times,
// every 400 ms. Exits 1 when the readings never come.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "zelvik.hpp"

namespace {

// The producer stores "samples" last in each round, so once it is there the
// whole first reading is.
bool waitForReadings(zelvik::Channel& channel) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const auto found = channel.contains("samples");
    if (found && *found) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: consumer CHANNEL READS\n");
    return 2;
  }
  const std::string name = argv[1];
  const int reads = std::atoi(argv[2]);
  auto opened = zelvik::Channel::open(name);
  if (!opened) {
    std::fprintf(stderr, "[consumer] cannot open %s: %s (code %d)\n", name.c_str(), opened.status.message(),
                 opened.status.raw());
    return 1;
  }
  zelvik::Channel& channel = *opened;
  if (!waitForReadings(channel)) {
    std::fprintf(stderr, "[consumer] no readings in %s\n", name.c_str());
    return 1;
  }
  const std::string unit = channel.get("unit").value.value_or("?");
  for (int read = 0; read < reads; ++read) {
    const auto temperature = channel.getDouble("temperature");
    const auto pressure = channel.getDouble("pressure");
    const auto age = channel.millisecondsSinceUpdate("temperature");
    if (!temperature || !pressure || !age) {
      std::fprintf(stderr, "[consumer] the readings went away\n");
      return 1;
    }
    std::printf("[consumer] temperature %.1f %s, pressure %.2f hPa, updated %u ms ago\n", *temperature,
                unit.c_str(), *pressure, static_cast<unsigned>(*age));
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  return 0;
}
