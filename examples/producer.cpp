// The producer of the demo, a C++ host through zelvik.hpp: keeps a handful
// of readings fresh in a channel, numbers written with a decimal comma as a
// European instrument would.
//
//   producer CHANNEL SECONDS
//
// It holds the channel for SECONDS, or until Ctrl-C, and updates a few
// pairs every 250 ms; the channel, and its pairs, vanish when it exits
// unless another process holds it too.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "zelvik.hpp"

namespace {

// Ctrl-C and SIGTERM end the loop, so that the channel is closed on the way
// out: a process that just dies leaves its registration behind.
volatile std::sig_atomic_t stopRequested = 0;
extern "C" void requestStop(int) { stopRequested = 1; }

// 21.5 -> "21,5"
std::string withDecimalComma(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string result(text);
  for (char& c : result)
    if (c == '.') c = ',';
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: producer CHANNEL SECONDS\n");
    return 2;
  }
  const std::string name = argv[1];
  const int seconds = std::atoi(argv[2]);
  std::signal(SIGINT, requestStop);
  std::signal(SIGTERM, requestStop);
  auto opened = zelvik::Channel::open(name, 4);
  if (!opened) {
    std::fprintf(stderr, "[producer] cannot open %s: %s (code %d)\n", name.c_str(), opened.status.message(),
                 opened.status.raw());
    return 1;
  }
  zelvik::Channel& channel = *opened;
  channel.set("unit", "degC");
  channel.set("station", "Zelvik Hill");

  const auto tick = std::chrono::milliseconds(250);
  const int rounds = seconds * 4;
  int round = 0;
  for (; round < rounds && !stopRequested; ++round) {
    const double temperature = 21.5 + 0.1 * (round % 10);
    const double pressure = 1013.2 - 0.05 * round;
    if (!channel.set("temperature", withDecimalComma(temperature, 1)) ||
        !channel.set("pressure", withDecimalComma(pressure, 2)) ||
        !channel.set("samples", std::to_string(round + 1))) {
      std::fprintf(stderr, "[producer] storing failed\n");
      return 1;
    }
    if (round % 4 == 0)
      std::printf("[producer] temperature=%s pressure=%s samples=%d\n", withDecimalComma(temperature, 1).c_str(),
                  withDecimalComma(pressure, 2).c_str(), round + 1);
    std::fflush(stdout);
    std::this_thread::sleep_for(tick);
  }
  std::printf("[producer] stopped after %d updates\n", round);
  return 0;
}
