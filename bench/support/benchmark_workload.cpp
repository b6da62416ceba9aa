/*
 * Generates each workload from one seeded generator, drawing keys and values first, then picks,
 * then absent keys, so the draw order decides every byte. A set of seen keys spans both key loops
 * and keeps all keys distinct. The finished workload is cached by pair count, and later calls for
 * that size get the same object.
 */
#include "support/benchmark_workload.h"

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <unordered_set>

namespace zelvik::bench {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kPicks = size_t{1} << 16;
constexpr size_t kAbsentKeys = size_t{1} << 12;

std::string textFrom(std::mt19937_64& random, size_t length) {
  // The bounds are inclusive and sizeof counts the closing NUL, so 62 characters give sizeof 63
  // and a last index of 61.
  std::uniform_int_distribution<size_t> letter(0, sizeof kAlphabet - 2);
  std::string text(length, ' ');
  for (char& c : text) c = kAlphabet[letter(random)];
  return text;
}

std::unique_ptr<Workload> build(size_t pairs) {
  auto built = std::make_unique<Workload>();
  std::mt19937_64 random(0x5eed0000u + pairs);
  std::unordered_set<std::string> seen;
  while (built->keys.size() < pairs) {
    std::string key = textFrom(random, kKeyBytes);
    // A repeated key is dropped before its values are drawn, which keeps the three vectors the
    // same length.
    if (!seen.insert(key).second) continue;
    built->keys.push_back(std::move(key));
    built->values.push_back(textFrom(random, kValueBytes));
    built->otherValues.push_back(textFrom(random, kValueBytes));
  }
  // With no pairs, pairs - 1 would wrap around, so the range becomes 0 to 0.
  std::uniform_int_distribution<uint32_t> index(0, static_cast<uint32_t>(pairs == 0 ? 0 : pairs - 1));
  built->picks.resize(kPicks);
  for (uint32_t& pick : built->picks) pick = index(random);
  // Drawn after everything else, so that the pairs and the picks are the
  // same bytes as before absent keys were added.
  while (built->absentKeys.size() < kAbsentKeys) {
    std::string key = textFrom(random, kKeyBytes);
    if (seen.insert(key).second) built->absentKeys.push_back(std::move(key));
  }
  return built;
}

}  // namespace

const Workload& workload(size_t pairs) {
  static std::map<size_t, std::unique_ptr<Workload>> built;
  auto& slot = built[pairs];
  if (!slot) slot = build(pairs);
  return *slot;
}

std::string absentKey(size_t serial) {
  char key[kKeyBytes + 1];
  // "~" and 15 zero-padded digits make 16 bytes: serial 7 gives "~000000000000007".
  std::snprintf(key, sizeof key, "~%015zu", serial);
  return key;
}

std::string randomText(size_t length, uint64_t seed) {
  std::mt19937_64 random(seed);
  return textFrom(random, length);
}

}  // namespace zelvik::bench
