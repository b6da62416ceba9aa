// A C++17 host of the installed zelvik, through zelvik.hpp.
#include <cstdio>
#include <string>

#include "zelvik.hpp"

// Opens the channel named by the first argument, or a default one, and exits with 1 if the open or
// the round trip of one pair fails.
int main(int argc, char** argv) {
  const std::string name = argc > 1 ? argv[1] : "installed-consumer";
  auto channel = zelvik::Channel::open(name);
  if (!channel) {
    std::fprintf(stderr, "cannot open %s: %s\n", name.c_str(), channel.status.message());
    return 1;
  }
  // Comparing with a std::string compares the characters, even where value is a plain C string.
  if (!channel->set("greeting", "hello") || channel->get("greeting").value != std::string("hello")) {
    std::fprintf(stderr, "the pair did not round-trip\n");
    return 1;
  }
  std::printf("installed zelvik %d works\n", zelvik::version());
  return 0;
}
