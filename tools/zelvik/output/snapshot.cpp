#include "output/snapshot.h"

#include <utility>

namespace zelvik_tool {
namespace {

using zelvik::Code;
using zelvik::Result;

// Visits the positions 0 .. count-1 until the channel turns out shorter
// than it was when counted. `visit` returns false to stop with a failure.
template <class Visit>
zelvik::Status forEachPosition(zelvik::Channel& channel, Visit visit) {
  const Result<int32_t> count = channel.size();
  if (!count) return count.status;
  for (int32_t position = 0; position < *count; ++position) {
    Result<std::string> key = channel.keyAt(position);
    if (key.status == Code::notFound) break;  // pairs were removed meanwhile
    if (!key) return key.status;
    const zelvik::Status status = visit(position, std::move(*key));
    if (!status) return status;
  }
  return Code::ok;
}

}  // namespace

Result<std::vector<PairRow>> readPairs(zelvik::Channel& channel) {
  std::vector<PairRow> rows;
  const zelvik::Status status = forEachPosition(channel, [&](int32_t position, std::string key) -> zelvik::Status {
    // Value and age are read by key, so that a row never pairs one key with
    // another's value when the channel moves between two calls.
    Result<std::string> value = channel.get(key);
    const Result<uint32_t> age = channel.millisecondsSinceUpdate(key);
    if (value.status == Code::notFound || age.status == Code::notFound) return Code::ok;
    if (!value) return value.status;
    if (!age) return age.status;
    rows.push_back({position, std::move(key), std::move(*value), *age});
    return Code::ok;
  });
  if (!status) return Result<std::vector<PairRow>>::failure(status);
  return {std::move(rows), Code::ok};
}

}  // namespace zelvik_tool
