#include "mirror/redis_reply_limits.h"

#include <cstdint>
#include <limits>

#include "channels/channel_open.h"
#include "store/format/record_header.h"

namespace zelvik_tool {
namespace {

// The bytes for pairs of the largest channel the library makes, and the
// most pairs they hold: an empty key with an empty value takes 20.
uint64_t largestCapacity() {
  return zelvik::clampedChannelBytes(std::numeric_limits<int32_t>::max()) - zelvik::layout::kPackedHeader;
}
uint64_t mostPairs() { return largestCapacity() / zelvik::layout::kRecordOverhead; }

// What the protocol adds to a string beside its bytes: $, its length in at
// most 8 digits (a channel holds less than 10^8 bytes), and two line ends.
constexpr uint64_t kStringFraming = 1 + 8 + 2 + 2;
constexpr uint64_t kAroundThePairs = 16;

}  // namespace

size_t mostReplyElements() { return static_cast<size_t>(2 * mostPairs() + kAroundThePairs); }

size_t mostReplyBytes() {
  // Each pair's 20 bytes in the channel become two strings' framing in the
  // reply, so the fullest reply is the one of the most pairs.
  const uint64_t bytes = largestCapacity() - zelvik::layout::kRecordOverhead * mostPairs() +
                         2 * kStringFraming * mostPairs() + 64 * kAroundThePairs;
  return static_cast<size_t>(bytes);
}

ReplyBudget::ReplyBudget(redisReader* reader) : defaults_(reader->fn), functions_(*reader->fn) {
  functions_.createArray = createArray;
  reader->fn = &functions_;
  reader->privdata = this;
}

void* ReplyBudget::createArray(const redisReadTask* task, int elements) {
  auto* budget = static_cast<ReplyBudget*>(task->privdata);
  // hiredis refuses a count past INT_MAX itself, as a protocol error.
  const size_t announced = elements < 0 ? 0 : static_cast<size_t>(elements);
  if (announced > mostReplyElements() - budget->elements_) {
    budget->refusal_ = "Redis announced a reply of more than " + std::to_string(mostReplyElements()) +
                       " elements, more than the snapshot of the fullest channel holds";
    return nullptr;  // the reader fails, and the link with it
  }
  budget->elements_ += announced;
  return budget->defaults_->createArray(task, elements);
}

}  // namespace zelvik_tool
