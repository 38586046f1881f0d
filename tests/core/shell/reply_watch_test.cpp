// What the page already has: a watch held while the reply it last received is still the
// command's reply, answered once it is not, or after the longest hold.
#include "core/shell/reply_watch.hpp"

#include <gtest/gtest.h>

namespace tapburn {
namespace {

using namespace std::chrono_literals;
using Clock = ReplyWatch::Clock;

const Clock::time_point T0 = Clock::time_point{} + 1000s;
constexpr const char* FIGURES = "[12,3,5.0,0.001322919312505292]";
constexpr const char* MORE = "[13,3,5.0,0.001322919312505292]";

TEST(ReplyWatch, HoldsWhileThePageHasTheCurrentReplyAndAnswersOnceItChanges) {
    ReplyWatch watch;
    watch.sent("get_stats", FIGURES);
    EXPECT_FALSE(watch.hold("get_stats", FIGURES, T0));
    EXPECT_TRUE(watch.holding());
    EXPECT_EQ(watch.command(), "get_stats");
    EXPECT_FALSE(watch.due(FIGURES, T0 + 1s));
    EXPECT_FALSE(watch.due(FIGURES, T0 + ReplyWatch::LONGEST_HOLD - 1ms));
    EXPECT_TRUE(watch.due(MORE, T0 + 1s));
    watch.release();
    EXPECT_FALSE(watch.holding());
    EXPECT_FALSE(watch.due(MORE, T0 + 2s));  // nothing held, nothing due
}

TEST(ReplyWatch, AnswersAtOnceWhenThePageIsBehindOrHasNothing) {
    ReplyWatch watch;
    EXPECT_TRUE(watch.hold("get_stats", FIGURES, T0));  // never sent
    EXPECT_FALSE(watch.holding());
    watch.sent("get_stats", FIGURES);
    EXPECT_TRUE(watch.hold("get_stats", MORE, T0));  // changed since
    EXPECT_FALSE(watch.holding());
    // Another command's reply says nothing about this one.
    watch.sent("other", MORE);
    EXPECT_FALSE(watch.hold("get_stats", FIGURES, T0));
    EXPECT_TRUE(watch.hold("other", FIGURES, T0));
    EXPECT_FALSE(watch.holding());
}

TEST(ReplyWatch, TheLastReplySentCountsAndAHoldEndsAfterTheLongestHold) {
    ReplyWatch watch;
    watch.sent("get_stats", FIGURES);
    watch.sent("get_stats", MORE);  // a later call of the page got newer figures
    EXPECT_FALSE(watch.hold("get_stats", MORE, T0));
    EXPECT_TRUE(watch.due(FIGURES, T0));
    EXPECT_TRUE(watch.due(MORE, T0 + ReplyWatch::LONGEST_HOLD));
    // A second watch takes the first one's place, with its own start.
    EXPECT_FALSE(watch.hold("get_stats", MORE, T0 + 40s));
    EXPECT_FALSE(watch.due(MORE, T0 + ReplyWatch::LONGEST_HOLD));
    EXPECT_TRUE(watch.due(MORE, T0 + 40s + ReplyWatch::LONGEST_HOLD));
}

TEST(ReplyWatch, AReloadedPageHasNothingAndHoldsNothing) {
    ReplyWatch watch;
    watch.sent("get_stats", FIGURES);
    EXPECT_FALSE(watch.hold("get_stats", FIGURES, T0));
    watch.forget();
    EXPECT_FALSE(watch.holding());
    EXPECT_TRUE(watch.hold("get_stats", FIGURES, T0));
}

}  // namespace
}  // namespace tapburn
