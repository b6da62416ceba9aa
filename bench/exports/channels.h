// Channels for the export benchmarks, opened through the exports as a host
// opens them. A filled channel holds a workload's pairs in workload order, so
// that the pair at position p is workload(n).keys[p]; it is filled once and
// kept open for the whole run, and every benchmark that changes it puts it
// back as it found it.
#pragma once

#include <cstddef>
#include <string>

#include "support/benchmark_workload.h"
#include "zelvik.h"

namespace zelvik::bench {

constexpr int32_t kBenchChannelMegabytes = 20;

// A channel name no other benchmark process uses.
std::string uniqueChannelName(const char* role);

// Opens a new channel of `megabytes` MiB; aborts the program when it cannot.
zelvik_channel* openBenchChannel(const std::string& name, int32_t megabytes = kBenchChannelMegabytes);

// The channel holding the `pairs` pairs of workload(pairs).
zelvik_channel* filledChannel(size_t pairs);

// A channel of the same keys whose values read as numbers: the i-th holds
// "<i>,5" padded with letters to the workload's value length, which reads as
// the integer i and as the decimal i.5.
zelvik_channel* numericChannel(size_t pairs);
std::string numericValue(size_t i);

// The channel sizes of the export benchmarks.
#define ZELVIK_BENCH_SIZES ->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)

}  // namespace zelvik::bench
