#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/inputd/inputd_rules.hpp"

namespace tapburn::inputd {
namespace {

constexpr std::uint32_t ME = 1000, OTHER = 1001;

struct AdmissionCase {
    const char* name;
    SeatFacts seat;
    std::optional<RefusalReason> expected;
};

TEST(InputdAdmission, OnlyTheOwnerOfTheLocalUserSessionInFront) {
    const FrontSession mine{ME, "user", false, true};
    const AdmissionCase cases[] = {
        {"my local user session in front", {mine, true}, std::nullopt},
        {"no session in front, none of mine", {std::nullopt, false}, RefusalReason::NoSession},
        {"no session in front, one of mine elsewhere", {std::nullopt, true}, RefusalReason::NotInFront},
        {"another user in front, none of mine",
         {FrontSession{OTHER, "user", false, true}, false},
         RefusalReason::NoSession},
        {"another user in front, mine behind",
         {FrontSession{OTHER, "user", false, true}, true},
         RefusalReason::NotInFront},
        {"root in front", {FrontSession{0, "user", false, true}, true}, RefusalReason::NotInFront},
        {"mine in front but not active", {FrontSession{ME, "user", false, false}, true}, RefusalReason::NotInFront},
        {"mine in front, remote", {FrontSession{ME, "user", true, true}, true}, RefusalReason::NotLocal},
        {"mine in front, a greeter", {FrontSession{ME, "greeter", false, true}, true}, RefusalReason::NotUserSession},
        {"mine in front, the lock screen",
         {FrontSession{ME, "lock-screen", false, true}, true},
         RefusalReason::NotUserSession},
        {"mine in front, background",
         {FrontSession{ME, "background", false, true}, true},
         RefusalReason::NotUserSession},
        {"mine in front, class empty", {FrontSession{ME, "", false, true}, true}, RefusalReason::NotUserSession},
    };
    for (const AdmissionCase& c : cases) EXPECT_EQ(refusal_for(ME, c.seat), c.expected) << c.name;
    // The other user is served in front of the seat, where I am not.
    EXPECT_EQ(refusal_for(OTHER, {FrontSession{OTHER, "user", false, true}, true}), std::nullopt);
}

TEST(InputdPointerRules, ANamedDeviceFirstThenItsKindThenDefaults) {
    const PointerSettings touchpads{true, 0.1, std::nullopt};
    const PointerSettings others{std::nullopt, -0.5, AccelProfile::Flat};
    const PointerSettings elan{false, 0.0, AccelProfile::Adaptive};
    const std::vector<PointerRule> rules = {
        {RuleTarget::Touchpads, 0, 0, "", touchpads},
        {RuleTarget::Device, 1267, 12345, "ELAN Touchpad", elan},
        {RuleTarget::OtherPointers, 0, 0, "", others},
        {RuleTarget::Device, 1267, 12345, "ELAN Touchpad", {}},  // a later duplicate
    };
    struct Case {
        PointerDeviceId device;
        PointerSettings expected;
    } cases[] = {
        {{1267, 12345, "ELAN Touchpad", true}, elan},
        {{1267, 12345, "ELAN Touchpad 2", true}, touchpads},  // the name is the whole name
        {{1267, 12346, "ELAN Touchpad", true}, touchpads},
        {{1267, 12345, "ELAN Touchpad", false}, elan},  // named: whatever its kind
        {{1133, 49271, "Logitech USB Optical Mouse", false}, others},
    };
    for (const Case& c : cases) EXPECT_EQ(settings_for(rules, c.device), c.expected) << c.device.name;
    EXPECT_EQ(settings_for({}, {1, 2, "mouse", false}), PointerSettings{});
    // sway's identifier: the name's spaces as underscores.
    const std::vector<PointerRule> sway = {{RuleTarget::SwayInput, 0, 0, "1267:12345:ELAN_Touchpad", elan},
                                           {RuleTarget::Touchpads, 0, 0, "", touchpads}};
    EXPECT_EQ(settings_for(sway, {1267, 12345, "ELAN Touchpad", true}), elan);
    EXPECT_EQ(settings_for(sway, {1267, 12346, "ELAN Touchpad", true}), touchpads);
    EXPECT_EQ(settings_for({{RuleTarget::Touchpads, 0, 0, "", touchpads}}, {1, 2, "mouse", false}), PointerSettings{});
}

TEST(InputdPointerRules, KdeDeviceGroupsBecomeDeviceRules) {
    const auto config = KConfigText::parse(
        "[Libinput][1267][12345][ELAN Touchpad]\nTapToClick=true\nPointerAcceleration=0.4\n"
        "[Libinput][1133][49271][Logitech USB Optical Mouse]\nPointerAccelerationProfile=1\n"
        "[Libinput][0x4f3][1][hex ids]\nTapToClick=true\n"
        "[Libinput][01267][1][leading zero]\nTapToClick=true\n"
        "[Libinput][4294967296][1][over 32 bits]\nTapToClick=true\n"
        "[Libinput][1][2]\nTapToClick=true\n"
        "[Mouse]\nX11LibInputXAccelProfileFlat=true\n");
    const std::vector<PointerRule> expected = {
        {RuleTarget::Device,
         1133,
         49271,
         "Logitech USB Optical Mouse",
         {std::nullopt, std::nullopt, AccelProfile::Flat}},
        {RuleTarget::Device, 1267, 12345, "ELAN Touchpad", {true, 0.4, std::nullopt}},
    };
    EXPECT_EQ(kde_rules(config), expected);
    // What the service takes from the rules is what the program took from the file itself.
    const PointerDeviceId elan{1267, 12345, "ELAN Touchpad", true};
    const auto group = kde_device_group(elan.vendor, elan.product, elan.name);
    EXPECT_EQ(settings_for(kde_rules(config), elan),
              kde_pointer_settings([&](std::string_view key) { return config.value(group, key); }));
}

TEST(InputdBatchClock, TicksEvery100MillisecondsWhateverTheEvent) {
    struct Case {
        std::uint64_t time_us, tick_us;
    } cases[] = {{0, 100'000}, {1, 100'000}, {99'999, 100'000}, {100'000, 200'000}, {5'123'456, 5'200'000}};
    for (const Case& c : cases) EXPECT_EQ(next_tick_us(c.time_us), c.tick_us) << c.time_us;
}

constexpr std::uint64_t ms(std::uint64_t value) { return value * 1000; }
constexpr std::uint64_t T0 = ms(5'000);  // a tick
constexpr std::uint32_t A = 30, B = 48, SHIFT = 42, CTRL = 29;

std::bitset<KEY_CODES> modifiers() {
    std::bitset<KEY_CODES> no_repeat;
    no_repeat.set(SHIFT).set(CTRL);
    return no_repeat;
}

// Every batch the collector hands over, taken at each instant it asks to be woken at.
std::vector<Batch> run_until(BatchCollector& collector, std::uint64_t end_us,
                             std::vector<std::uint64_t>* ticks = nullptr) {
    std::vector<Batch> batches;
    while (const auto wake = collector.wake_at_us()) {
        if (*wake > end_us) break;
        if (ticks != nullptr) ticks->push_back(*wake);
        if (auto batch = collector.take(*wake)) batches.push_back(std::move(*batch));
    }
    return batches;
}

std::uint64_t key_presses(const std::vector<Batch>& batches) {
    std::uint64_t total = 0;
    for (const Batch& batch : batches) total += batch.key_presses;
    return total;
}

TEST(InputdBatchCollector, BatchesGoOutAtTicksWithTheCountsOfTheXServer) {
    BatchCollector collector;
    collector.set_keyboard({500, 25}, modifiers());
    collector.set_screen({1920, 1080, 1});
    EXPECT_EQ(collector.wake_at_us(), std::nullopt);  // idle: never woken

    collector.key(A, true, T0 + ms(3));
    collector.event({DeviceEventKind::ButtonPressed, 0, 0}, T0 + ms(40));
    collector.event({DeviceEventKind::ButtonReleased, 0, 0}, T0 + ms(60));
    collector.event({DeviceEventKind::Motion, 10, 0}, T0 + ms(70));
    collector.event({DeviceEventKind::Motion, 0, 5}, T0 + ms(80));
    EXPECT_EQ(collector.wake_at_us(), T0 + ms(100));
    EXPECT_EQ(collector.take(T0 + ms(100)),
              (Batch{1, 1, {{960 + 10, 540}, {970, 545}}}));  // the tracker starts at the centre

    // Held 1 s at 500 ms and 25/s: 13 repeats (503, 543, ..., 983), as the X server makes
    // them. While the key is held, a repeat is counted once it has settled 100 ms, in the
    // batch of the tick after that: by the tick at 900 ms, those before 800 ms.
    std::vector<std::uint64_t> ticks;
    const auto batches = run_until(collector, T0 + ms(1000), &ticks);
    EXPECT_EQ(ticks, (std::vector<std::uint64_t>{T0 + ms(700), T0 + ms(800), T0 + ms(900), T0 + ms(1000)}));
    EXPECT_EQ(key_presses(batches), 10u);  // 503 ... 783 by 900 ms, 823 and 863 by 1000 ms
    collector.key(A, false, T0 + ms(1003));
    EXPECT_EQ(collector.wake_at_us(), T0 + ms(1100));
    EXPECT_EQ(key_presses(run_until(collector, T0 + ms(5000))), 13u - 10u);
    EXPECT_EQ(collector.wake_at_us(), std::nullopt);

    // A release with nothing to count, and events that count nothing, make no batch.
    collector.key(B, false, T0 + ms(6000));
    collector.event({DeviceEventKind::Scroll, 0, 0}, T0 + ms(6001));
    collector.event({DeviceEventKind::KeyPressed, 0, 0}, T0 + ms(6002));  // keys go through key()
    EXPECT_EQ(collector.wake_at_us(), std::nullopt);
    EXPECT_EQ(collector.take(T0 + ms(6100)), std::nullopt);
}

TEST(InputdBatchCollector, HeldKeysRepeatWhileTheClockRunsAndStopWithTheDevices) {
    BatchCollector collector;
    collector.set_keyboard({500, 25}, modifiers());
    collector.key(A, true, T0);
    // Still held at 2 s: 500, 540, ..., 1860 have settled by 1.96 s (35 repeats) + the press.
    const auto batches = run_until(collector, T0 + ms(2000));
    EXPECT_EQ(key_presses(batches), 1u + 35u);
    collector.stop_repeat();
    EXPECT_EQ(collector.wake_at_us(), std::nullopt);
    EXPECT_EQ(collector.take(T0 + ms(9000)), std::nullopt);

    // A modifier does not repeat; codes past the keymap neither.
    for (std::uint32_t code : {SHIFT, CTRL, std::uint32_t{KEY_CODES}, 0xffffffffu}) {
        collector.key(code, true, T0 + ms(10'000));
        collector.key(code, false, T0 + ms(12'000));
        EXPECT_EQ(key_presses(run_until(collector, T0 + ms(20'000))), 1u) << code;
    }
}

TEST(InputdBatchCollector, PositionsPastTheBoundKeepWhereThePointerEnds) {
    BatchCollector collector;
    collector.set_screen({100'000, 10, 1});
    for (std::size_t i = 0; i < MAX_POSITIONS + 10; ++i) collector.event({DeviceEventKind::Motion, 1, 0}, T0 + i);
    const auto batch = collector.take(T0 + ms(100));
    ASSERT_TRUE(batch);
    ASSERT_EQ(batch->positions.size(), MAX_POSITIONS);
    EXPECT_EQ(batch->positions.back().x, 50'000.0 + double(MAX_POSITIONS + 10));
}

// What goes out, as bytes, for one key typed and held the same way: a tap at +3 ms, a
// hold of 1.2 s from +400 ms, and the same key pressed twice in one batch.
std::vector<std::uint8_t> sent_for_key(std::uint32_t code) {
    BatchCollector collector;
    collector.set_keyboard({500, 25}, modifiers());
    collector.key(code, true, T0 + ms(3));
    collector.key(code, false, T0 + ms(61));
    collector.key(code, true, T0 + ms(400));
    collector.key(code, false, T0 + ms(1600));
    collector.key(code, true, T0 + ms(3010));
    collector.key(code, false, T0 + ms(3020));
    collector.key(code, true, T0 + ms(3050));
    collector.key(code, false, T0 + ms(3090));
    std::vector<std::uint8_t> sent;
    while (const auto wake = collector.wake_at_us()) {
        // The instant of each batch is part of what a reader of the stream sees.
        for (int shift = 0; shift < 64; shift += 8) sent.push_back(static_cast<std::uint8_t>(*wake >> shift));
        if (auto batch = collector.take(*wake)) {
            const auto bytes = encode(*batch);
            sent.insert(sent.end(), bytes.begin(), bytes.end());
        }
    }
    return sent;
}

TEST(InputdBatchCollector, EveryKeyOfTheSameRepeatBehaviourSendsTheSameBytes) {
    const auto repeating = sent_for_key(A);
    const auto not_repeating = sent_for_key(SHIFT);
    ASSERT_NE(repeating, not_repeating);  // the two behaviours are told apart, and only they
    for (std::uint32_t code = 0; code < KEY_CODES; ++code) {
        EXPECT_EQ(sent_for_key(code), modifiers()[code] ? not_repeating : repeating) << "key " << code;
    }
}

}  // namespace
}  // namespace tapburn::inputd
