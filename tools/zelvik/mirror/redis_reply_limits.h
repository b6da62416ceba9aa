// How much one reply from Redis may hold, so that a server cannot make the
// mirror grow without end by announcing or sending more than any mirror
// asks for.
//
// The mirror's largest reply is its snapshot of the whole hash, and a hash
// mirrors one channel, which is at most 20 MiB. So a reply may hold as many
// elements and bytes as the snapshot of the fullest channel of the largest
// size, and no more: every pair of it empty (20 bytes a pair in the
// channel, two elements in the reply), or its keys and values as long as
// they come. A server that announces more elements ends the connection as
// it announces them, before hiredis sets room aside for them; one that
// sends more bytes, as they come.
#pragma once

#include <cstddef>
#include <string>

#include <hiredis/hiredis.h>

namespace zelvik_tool {

// The most elements of one reply, nested ones included: two for each pair
// of the fullest channel, and a few for the arrays around them
// (2,097,166).
size_t mostReplyElements();

// The most bytes of one reply as they come over the connection: the keys
// and values of the fullest channel with what the protocol adds to each
// ($LENGTH and two line ends, at most 13 bytes), and a little for the
// arrays around them (about 26 MiB).
size_t mostReplyBytes();

// Builds the replies of one reader within mostReplyElements(): an array
// that would take the reply past it is refused as it is announced. It
// stays where it is made (the reader points at it) and outlives the
// reader's use.
class ReplyBudget {
 public:
  explicit ReplyBudget(redisReader* reader);
  ReplyBudget(const ReplyBudget&) = delete;
  ReplyBudget& operator=(const ReplyBudget&) = delete;

  // A new reply begins: its elements count from its first.
  void restart() { elements_ = 1; }

  // Why the reader refused the reply it was reading; empty when it did not.
  const std::string& refusal() const { return refusal_; }

 private:
  static void* createArray(const redisReadTask* task, int elements);

  const redisReplyObjectFunctions* defaults_;
  redisReplyObjectFunctions functions_;
  size_t elements_ = 1;
  std::string refusal_;
};

}  // namespace zelvik_tool
