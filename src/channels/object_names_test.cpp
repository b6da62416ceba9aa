// The names of a channel's kernel objects, and the way back from the name of
// its shared memory to the channel, by which the tool finds the channels
// that live on the machine.
#include "channels/object_names.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace zelvik {
namespace {

TEST(ChannelObjectNames, AChannelsMemoryLeadsBackToItsName) {
  for (const std::string& channel : std::initializer_list<std::string>{"jobs", "a", "x_assoc", "zelvik_", "_assoc_assoc", "odd \xFF/..",
                                    std::string(63, 'n')}) {
    const ObjectName mapping = mappingName(channel);
    const std::optional<std::string_view> back = channelOfMapping(mapping.text);  // a view into `mapping`
    ASSERT_TRUE(back) << channel;
    EXPECT_EQ(*back, channel);
  }
}

TEST(ChannelObjectNames, OtherNamesLeadToNoChannel) {
  for (const char* other : {"zelvik__assoc", "zelvik_assoc", "zelvik_jobs_mutex_read", "zelvik_jobs_asso",
                            "other_jobs_assoc", "mailbox-17", ""}) {
    EXPECT_FALSE(channelOfMapping(other)) << other;
  }
}

}  // namespace
}  // namespace zelvik
