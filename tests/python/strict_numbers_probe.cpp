// strict_numbers_probe CHANNEL TEXT...
//
// Stores each TEXT in the channel CHANNEL and prints one line for it: how
// zelvik.hpp's getIntStrict and getDoubleStrict read it back, each as the
// number (a double with 17 significant digits) or "notANumber". The Python
// package's strict reads are held against these.
#include <cstdio>

#include "zelvik.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: strict_numbers_probe CHANNEL TEXT...\n");
    return 2;
  }
  auto channel = zelvik::Channel::open(argv[1]);
  if (!channel) {
    std::fprintf(stderr, "cannot open channel %s: %s\n", argv[1], channel.status.message());
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    if (const zelvik::Status stored = channel->set("text", argv[i]); !stored) {
      std::fprintf(stderr, "cannot store %s: %s\n", argv[i], stored.message());
      return 1;
    }
    const auto integer = channel->getIntStrict("text");
    const auto decimal = channel->getDoubleStrict("text");
    for (const zelvik::Status status : {integer.status, decimal.status}) {
      if (!status && status != zelvik::Code::notANumber) {
        std::fprintf(stderr, "reading %s: %s\n", argv[i], status.message());
        return 1;
      }
    }
    if (integer)
      std::printf("%d ", static_cast<int>(*integer));
    else
      std::printf("notANumber ");
    if (decimal)
      std::printf("%.17g\n", *decimal);
    else
      std::printf("notANumber\n");
  }
  return 0;
}
