#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/inputd/inputd_reconnect.hpp"

namespace tapburn::inputd {
namespace {

using std::chrono::milliseconds;

TEST(InputdReconnect, OnlyRefusalsThatAWaitCanChangeAreTriedAgain) {
    const struct {
        RefusalReason reason;
        bool may_change;
    } cases[] = {
        {RefusalReason::NoSession, true},
        {RefusalReason::NotInFront, true},
        {RefusalReason::NotLocal, true},
        {RefusalReason::NotUserSession, true},
        {RefusalReason::Busy, true},
        {RefusalReason::NoLogind, true},
        {RefusalReason::BadMessage, false},
        {RefusalReason::VersionMismatch, false},
        {RefusalReason::NoReadableDevice, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal_may_change(c.reason), c.may_change) << static_cast<int>(c.reason);
        ReconnectBackoff backoff;
        EXPECT_EQ(backoff.ended(c.reason).has_value(), c.may_change) << static_cast<int>(c.reason);
    }
    ReconnectBackoff backoff;
    EXPECT_EQ(backoff.ended(std::nullopt), milliseconds(250)) << "a channel closed or not made";
}

TEST(InputdReconnect, WaitsDoubleUpToHalfAMinuteAndStartOverOnceServed) {
    ReconnectBackoff backoff;
    std::vector<long> waits;
    for (int i = 0; i < 10; ++i) {
        // Refusals and closed channels share one sequence of waits.
        const auto wait = backoff.ended(i % 2 == 0 ? std::optional{RefusalReason::NotInFront} : std::nullopt);
        ASSERT_TRUE(wait);
        waits.push_back(static_cast<long>(wait->count()));
    }
    EXPECT_EQ(waits, (std::vector<long>{250, 500, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
    backoff.served();
    EXPECT_EQ(backoff.ended(RefusalReason::Busy), milliseconds(250));
    EXPECT_EQ(backoff.ended(std::nullopt), milliseconds(500));
    // A refusal that cannot change leaves the sequence where it was.
    EXPECT_FALSE(backoff.ended(RefusalReason::VersionMismatch));
    EXPECT_EQ(backoff.ended(std::nullopt), milliseconds(1000));
}

}  // namespace
}  // namespace tapburn::inputd
