#include "core/stats/stats.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tapburn {
namespace {

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Compares doubles bit for bit, so 0.0 and -0.0 or one-ulp differences show.
#define EXPECT_SAME_DOUBLE(a, b) EXPECT_EQ(bits(a), bits(b)) << (a) << " vs " << (b)

TEST(PixelsPerMeter, IsTheProductNotTheLiteral) {
    EXPECT_EQ(bits(PIXELS_PER_METER), 0x40AD870A3D70A3D6u);
    EXPECT_NE(bits(PIXELS_PER_METER), bits(3779.52));
}

struct MoveCase {
    const char* name;
    std::vector<std::pair<double, double>> moves;
    double pixels;
    double meters;
};

std::string MoveCaseName(const testing::TestParamInfo<MoveCase>& param_info) { return param_info.param.name; }

class TravelTest : public testing::TestWithParam<MoveCase> {};

TEST_P(TravelTest, PathLengthInPixelsAndMeters) {
    SharedStats shared;
    for (auto [x, y] : GetParam().moves) apply_event(shared, InputEvent::move(x, y));
    const StatsSnapshot snap = take_snapshot(shared);
    EXPECT_SAME_DOUBLE(snap.mouse_pixels, GetParam().pixels);
    EXPECT_SAME_DOUBLE(snap.mouse_meters, GetParam().meters);
    EXPECT_EQ(snap.key_count, 0u);
    EXPECT_EQ(snap.click_count, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, TravelTest,
    testing::Values(MoveCase{"none", {}, 0.0, 0.0}, MoveCase{"first_move_only_records", {{100, 200}}, 0.0, 0.0},
                    MoveCase{"three_four_five", {{0, 0}, {3, 4}}, 5.0, 0.001322919312505292},
                    MoveCase{"path_not_displacement", {{0, 0}, {3, 4}, {0, 0}}, 10.0, 0.002645838625010584},
                    MoveCase{"same_position_adds_zero", {{0, 0}, {3, 4}, {3, 4}}, 5.0, 0.001322919312505292},
                    MoveCase{"negative_screens", {{-1920, -5}, {-1917, -1}}, 5.0, 0.001322919312505292},
                    MoveCase{"one_metre", {{0, 0}, {3779.5199999999995, 0}}, 3779.5199999999995, 1.0},
                    // sqrt(2) is not exact: the division must be by the product, not the literal.
                    MoveCase{"diagonal", {{0, 0}, {1, 1}}, 1.4142135623730951, 1.4142135623730951 / (96.0 * 39.37)}),
    MoveCaseName);

TEST(Stats, MetersAreNotTheLiteralDivisor) {
    SharedStats shared;
    apply_event(shared, InputEvent::move(0, 0));
    apply_event(shared, InputEvent::move(3, 4));
    EXPECT_NE(bits(take_snapshot(shared).mouse_meters), bits(0.0013229193125052917));
}

TEST(Stats, FirstMoveRecordsPositionOnly) {
    SharedStats shared;
    EXPECT_FALSE(shared.stats.last_x.has_value());
    EXPECT_FALSE(shared.stats.last_y.has_value());
    apply_event(shared, InputEvent::move(100, 200));
    EXPECT_EQ(shared.stats.last_x, 100.0);
    EXPECT_EQ(shared.stats.last_y, 200.0);
    EXPECT_SAME_DOUBLE(shared.stats.mouse_pixels, 0.0);
}

TEST(Stats, ZeroIsAPositionNotAbsence) {
    // A first move to (0, 0) must count as a position: the next move adds travel.
    SharedStats shared;
    apply_event(shared, InputEvent::move(0, 0));
    apply_event(shared, InputEvent::move(0, 7));
    EXPECT_SAME_DOUBLE(take_snapshot(shared).mouse_pixels, 7.0);
}

TEST(Stats, EachKindTouchesOnlyItsFigures) {
    SharedStats shared;
    apply_event(shared, InputEvent::move(10, 10));
    const Stats before = shared.stats;
    const InputKind quiet[] = {InputKind::KeyReleased, InputKind::ButtonReleased, InputKind::WheelTurned};
    for (InputKind kind : quiet) apply_event(shared, InputEvent::of(kind));
    apply_event(shared, InputEvent::of(InputKind::KeyPressed));
    apply_event(shared, InputEvent::of(InputKind::ButtonPressed));
    apply_event(shared, InputEvent::of(InputKind::ButtonPressed));
    const Stats& after = shared.stats;
    EXPECT_EQ(after.key_count, 1u);
    EXPECT_EQ(after.click_count, 2u);
    EXPECT_EQ(after.last_x, before.last_x);
    EXPECT_EQ(after.last_y, before.last_y);
    EXPECT_SAME_DOUBLE(after.mouse_pixels, 0.0);

    // Moves do not touch the counts, and key/button presses carrying coordinates
    // do not move the pointer.
    apply_event(shared, InputEvent{InputKind::KeyPressed, 500, 500});
    apply_event(shared, InputEvent::move(13, 14));
    EXPECT_EQ(after.key_count, 2u);
    EXPECT_EQ(after.click_count, 2u);
    EXPECT_SAME_DOUBLE(after.mouse_pixels, 5.0);
}

TEST(Stats, CountersWrapWithoutComplaint) {
    SharedStats shared;
    shared.stats.key_count = UINT64_MAX;
    shared.stats.click_count = UINT64_MAX;
    apply_event(shared, InputEvent::of(InputKind::KeyPressed));
    apply_event(shared, InputEvent::of(InputKind::ButtonPressed));
    EXPECT_EQ(take_snapshot(shared).key_count, 0u);
    EXPECT_EQ(take_snapshot(shared).click_count, 0u);
}

TEST(Stats, FreshRecordIsAllZero) {
    auto shared = make_shared_stats();
    const StatsSnapshot snap = take_snapshot(*shared);
    EXPECT_EQ(snap.key_count, 0u);
    EXPECT_EQ(snap.click_count, 0u);
    EXPECT_SAME_DOUBLE(snap.mouse_pixels, 0.0);
    EXPECT_SAME_DOUBLE(snap.mouse_meters, 0.0);
}

// One writer applies a million moves while a reader snapshots; under the lock every
// snapshot is internally consistent. Run it under the tsan preset too.
TEST(StatsConcurrency, SnapshotsAreConsistentWhileEventsArrive) {
    auto shared = make_shared_stats();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 1'000'000; ++i) {
            apply_event(*shared, InputEvent::move(i % 1000, (i * 7) % 613));
            if (i % 3 == 0) apply_event(*shared, InputEvent::of(InputKind::KeyPressed));
        }
        done = true;
    });
    std::uint64_t snapshots = 0;
    std::uint64_t inconsistent = 0;
    double last_pixels = 0.0;
    std::uint64_t last_keys = 0;
    bool monotonic = true;
    while (!done.load()) {
        const StatsSnapshot s = take_snapshot(*shared);
        ++snapshots;
        if (bits(s.mouse_meters) != bits(s.mouse_pixels / PIXELS_PER_METER)) ++inconsistent;
        if (s.mouse_pixels < last_pixels || s.key_count < last_keys) monotonic = false;
        last_pixels = s.mouse_pixels;
        last_keys = s.key_count;
    }
    writer.join();
    EXPECT_GT(snapshots, 0u);
    EXPECT_EQ(inconsistent, 0u);
    EXPECT_TRUE(monotonic);
    EXPECT_EQ(take_snapshot(*shared).key_count, 333'334u);
}

}  // namespace
}  // namespace tapburn
