#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "core/input/key_repeat.hpp"

namespace tapburn {
namespace {

constexpr std::uint64_t ms(std::uint64_t value) { return value * 1000; }

// One key event or a look at the clock, and the repeats it must report.
struct Step {
    enum Kind { Press, PressModifier, Release, Advance } kind;
    std::uint32_t key;
    std::uint64_t time_us;
    std::uint64_t repeats;
};

struct RepeatCase {
    const char* name;
    RepeatSettings settings;
    std::vector<Step> steps;
    std::uint64_t key_presses;  // what an X server counts: presses plus repeats
};

constexpr std::uint32_t A = 30, B = 48, SHIFT = 42;
constexpr std::uint64_t T0 = ms(5'000);  // event times are far from zero

// The X server's counts for the same holds were measured on Xvfb (XTest, `xset r rate
// 500 25`, key presses counted with xev): 490 ms 1, 510 ms 2, 550 ms 3, 970 ms 13, 990 ms
// 14, 1000 ms 14, 1010 ms 14, 1030 ms 15; a second key pressed at 700 ms stopped the first
// one's repeat for good; Shift pressed while "a" repeated did not stop it.
// clang-format off
const RepeatCase CASES[] = {
    {"tap shorter than the delay", {500, 25}, {{Step::Press, A, T0, 0}, {Step::Release, A, T0 + ms(120), 0}}, 1},
    {"held one second at 500 ms and 25/s",
     {500, 25},
     {{Step::Press, A, T0, 0}, {Step::Release, A, T0 + ms(1000), 13}},  // 500, 540, ..., 980
     14},
    {"released 1 us before the first repeat", {500, 25}, {{Step::Press, A, T0, 0}, {Step::Release, A, T0 + ms(500) - 1, 0}}, 1},
    {"released at the first repeat's instant: not made", {500, 25}, {{Step::Press, A, T0, 0}, {Step::Release, A, T0 + ms(500), 0}}, 1},
    {"released 1 us after the first repeat", {500, 25}, {{Step::Press, A, T0, 0}, {Step::Release, A, T0 + ms(500) + 1, 1}}, 2},
    {"released 1 us before the fourth repeat", {500, 25}, {{Step::Press, A, T0, 0}, {Step::Release, A, T0 + ms(620) - 1, 3}}, 4},
    {"released 1 us after the fourth repeat", {500, 25}, {{Step::Press, A, T0, 0}, {Step::Release, A, T0 + ms(620) + 1, 4}}, 5},
    {"rate 0: nothing repeats", {500, 0}, {{Step::Press, A, T0, 0}, {Step::Release, A, T0 + ms(5000), 0}}, 1},
    {"33/s repeats every 30 ms, as the X server keeps it",
     {500, 33},
     {{Step::Press, A, T0, 0}, {Step::Release, A, T0 + ms(1000), 17}},  // 500, 530, ..., 980
     18},
    {"delay 0: the first repeat at the press itself",
     {0, 25},
     {{Step::Press, A, T0, 0}, {Step::Release, A, T0 + ms(100), 3}},  // 0, 40, 80
     4},
    {"counted as the clock moves, then at the release",
     {500, 25},
     {{Step::Advance, 0, T0, 0},
      {Step::Press, A, T0, 0},
      {Step::Advance, 0, T0 + ms(499), 0},
      {Step::Advance, 0, T0 + ms(501), 1},
      {Step::Advance, 0, T0 + ms(501), 0},  // never twice
      {Step::Advance, 0, T0 + ms(700), 4},  // 540, 580, 620, 660
      {Step::Release, A, T0 + ms(1000), 8},
      {Step::Advance, 0, T0 + ms(5000), 0}},
     14},
    {"a second key takes the repeat over for good",
     {500, 25},
     {{Step::Press, A, T0, 0},
      {Step::Press, B, T0 + ms(700), 5},   // A: 500 ... 660
      {Step::Release, B, T0 + ms(1200), 0},  // B held 500 ms: released at its first repeat
      {Step::Release, A, T0 + ms(1500), 0}},  // A, still held, repeats no more
     7},
    {"the second key repeats on its own timing",
     {500, 25},
     {{Step::Press, A, T0, 0},
      {Step::Press, B, T0 + ms(100), 0},
      {Step::Release, A, T0 + ms(300), 0},  // A's release leaves B repeating
      {Step::Release, B, T0 + ms(700), 3}},  // 600, 640, 680
     5},
    {"a modifier pressed while a key repeats leaves the repeat going",
     {500, 25},
     {{Step::Press, A, T0, 0},
      {Step::PressModifier, SHIFT, T0 + ms(700), 5},
      {Step::Release, SHIFT, T0 + ms(900), 5},  // 700 ... 860
      {Step::Release, A, T0 + ms(1000), 3}},  // 900, 940, 980
     15},
    {"a modifier held alone counts once", {500, 25}, {{Step::PressModifier, SHIFT, T0, 0}, {Step::Release, SHIFT, T0 + ms(3000), 0}}, 1},
    {"a key pressed while a modifier is held repeats",
     {500, 25},
     {{Step::PressModifier, SHIFT, T0, 0},
      {Step::Press, A, T0 + ms(100), 0},
      {Step::Release, SHIFT, T0 + ms(200), 0},
      {Step::Release, A, T0 + ms(700), 3}},  // 600, 640, 680
     5},
    {"a release of a key that is not repeating leaves the repeat going",
     {500, 25},
     {{Step::Press, B, T0, 0}, {Step::Release, A, T0 + ms(600), 3}, {Step::Release, B, T0 + ms(620), 0}},
     4},
};
// clang-format on

TEST(KeyRepeat, TimingTable) {
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        KeyRepeater repeater;
        repeater.set_settings(c.settings);
        std::uint64_t presses = 0;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            std::uint64_t repeats = 0;
            switch (s.kind) {
            case Step::Press:
            case Step::PressModifier:
                repeats = repeater.press(s.key, s.kind == Step::Press, s.time_us);
                ++presses;
                break;
            case Step::Release: repeats = repeater.release(s.key, s.time_us); break;
            case Step::Advance: repeats = repeater.advance(s.time_us); break;
            }
            EXPECT_EQ(repeats, s.repeats) << "step " << i;
            presses += repeats;
        }
        EXPECT_EQ(presses, c.key_presses);
        EXPECT_EQ(repeater.next_repeat_us(), std::nullopt) << "still repeating after the last release";
    }
}

TEST(KeyRepeat, NextRepeatIsWhereTheTimerWaits) {
    KeyRepeater repeater;
    repeater.set_settings({500, 25});
    EXPECT_EQ(repeater.next_repeat_us(), std::nullopt);  // nothing held: no wake-up
    repeater.press(A, true, T0);
    EXPECT_EQ(repeater.next_repeat_us(), T0 + ms(500));
    EXPECT_EQ(repeater.advance(T0 + ms(500) + 1), 1u);
    EXPECT_EQ(repeater.next_repeat_us(), T0 + ms(540));
    repeater.press(SHIFT, false, T0 + ms(530));  // a modifier: the wake-up stays
    EXPECT_EQ(repeater.next_repeat_us(), T0 + ms(540));
    repeater.release(A, T0 + ms(600));
    EXPECT_EQ(repeater.next_repeat_us(), std::nullopt);
}

TEST(KeyRepeat, NewSettingsTakeEffectAtTheNextPress) {
    KeyRepeater repeater;
    EXPECT_EQ(repeater.settings(), X_SERVER_REPEAT_DEFAULTS);
    repeater.press(A, true, T0);
    EXPECT_EQ(repeater.next_repeat_us(), T0 + ms(660));
    repeater.set_settings({200, 50});
    EXPECT_EQ(repeater.release(A, T0 + ms(750)), 3u);  // 660, 700, 740: the old timing
    repeater.press(A, true, T0 + ms(1000));
    EXPECT_EQ(repeater.release(A, T0 + ms(1250)), 3u);  // 1200, 1220, 1240
    repeater.set_settings({200, 0});
    repeater.press(A, true, T0 + ms(2000));
    EXPECT_EQ(repeater.next_repeat_us(), std::nullopt);
}

TEST(KeyRepeat, StopForgetsTheHeldKey) {
    KeyRepeater repeater;
    repeater.press(A, true, T0);
    repeater.stop();
    EXPECT_EQ(repeater.next_repeat_us(), std::nullopt);
    EXPECT_EQ(repeater.advance(T0 + ms(10'000)), 0u);
    EXPECT_EQ(repeater.release(A, T0 + ms(10'001)), 0u);
}

TEST(KeyRepeat, IntervalAsTheXServerKeepsIt) {
    EXPECT_EQ(repeat_interval_ms(0), std::nullopt);
    EXPECT_EQ(repeat_interval_ms(1), 1000u);
    EXPECT_EQ(repeat_interval_ms(25), 40u);
    EXPECT_EQ(repeat_interval_ms(33), 30u);
    EXPECT_EQ(repeat_interval_ms(999), 1u);
    EXPECT_EQ(repeat_interval_ms(1000), 1u);
    EXPECT_EQ(repeat_interval_ms(4'000'000'000u), 1u);
}

}  // namespace
}  // namespace tapburn
