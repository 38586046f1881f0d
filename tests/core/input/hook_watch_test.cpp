// Noticing low-level hooks that the system dropped: a simulated desktop in which input
// reaches the hooks until the system drops one, looked at every CHECK_INTERVAL as the
// Windows listener does, with what the watch asks for at each look.
#include "core/input/hook_watch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

namespace tapburn {
namespace {

using namespace std::chrono_literals;
using Millis = HookWatch::Millis;
using Action = HookWatch::Action;

constexpr Millis DAY = 24h;
// The 32-bit clock (GetTickCount) starts again from zero every 2^32 ms, 49.7 days.
constexpr Millis WRAP{std::int64_t{1} << 32};

enum class Device : std::uint8_t { Keyboard, Mouse };

struct Burst {  // input every `every` from `from` up to, not including, `to`
    Device device;
    Millis from;
    Millis to;
    Millis every;
};

struct Drop {  // the system drops a hook (Windows: its procedure answered too late)
    Device device;
    Millis at;
};

struct Span {
    Millis from;
    Millis to;
};

struct Look {
    Millis at;
    Action action;
    friend bool operator==(const Look&, const Look&) = default;
};

std::ostream& operator<<(std::ostream& out, const Look& look) {
    const char* names[] = {"None", "Reinstall", "ReinstallQuietly"};
    return out << names[static_cast<int>(look.action)] << " at " << look.at.count() << " ms";
}

struct Row {
    const char* name;
    Millis start;              // the uptime clock when the hooks go in
    std::vector<Burst> input;  // times relative to `start`, as everything below
    std::vector<Drop> drops;
    Millis end;                        // the last look is before this
    std::vector<Look> expected;        // every look that asks for something
    Millis noted_late{0};              // the system notes each input this long after it reached the hooks
    std::vector<Span> out_of_reach{};  // input goes to the secure desktop or to an elevated program
    bool reinstall_helps = true;       // a reinstalled hook is called again
    Millis idle_before{5s};            // the last input before the hooks went in
};

// Runs one row: inputs in time order, a look every CHECK_INTERVAL; a reinstall the watch
// asks for happens at that look. Returns the looks that asked for something.
std::vector<Look> simulate(const Row& row) {
    struct Input {
        Millis at;
        Device device;
    };
    std::vector<Input> inputs;
    for (const Burst& burst : row.input) {
        for (Millis t = burst.from; t < burst.to; t += burst.every) inputs.push_back({t, burst.device});
    }
    std::stable_sort(inputs.begin(), inputs.end(), [](const Input& a, const Input& b) { return a.at < b.at; });

    const auto clock32 = [&](Millis relative) { return static_cast<std::uint32_t>((row.start + relative).count()); };
    std::uint32_t last_input = clock32(-row.idle_before);
    Millis last_call = row.start;  // no call yet: the installation itself
    Millis reinstalled_at = -DAY;
    bool away = false;

    const auto alive = [&](Device device, Millis t) {
        if (!row.reinstall_helps && reinstalled_at > -DAY) return false;
        return std::none_of(row.drops.begin(), row.drops.end(), [&](const Drop& drop) {
            return drop.device == device && drop.at > reinstalled_at && drop.at <= t;
        });
    };
    const auto out_of_reach_at = [&](Millis t) {
        return std::any_of(row.out_of_reach.begin(), row.out_of_reach.end(),
                           [&](const Span& span) { return span.from <= t && t < span.to; });
    };

    HookWatch watch(row.start, last_input);
    std::vector<Look> asked;
    auto next = inputs.begin();
    for (Millis look = HookWatch::CHECK_INTERVAL; look < row.end; look += HookWatch::CHECK_INTERVAL) {
        for (; next != inputs.end() && next->at <= look; ++next) {
            // A desktop switch or a new foreground window shows up as an event on the
            // listener thread.
            if (out_of_reach_at(next->at) != away) {
                away = !away;
                watch.input_within_reach(!away, row.start + next->at);
            }
            if (!away && alive(next->device, next->at)) last_call = row.start + next->at;
            last_input = clock32(next->at + row.noted_late);
        }
        if (out_of_reach_at(look) != away) {
            away = !away;
            watch.input_within_reach(!away, row.start + look);
        }
        const Action action = watch.check(row.start + look, last_input, last_call);
        if (action == Action::None) continue;
        asked.push_back({look, action});
        reinstalled_at = look;
        watch.reinstalled(row.start + look);
    }
    return asked;
}

constexpr Device KEYS = Device::Keyboard;
constexpr Device MOUSE = Device::Mouse;

TEST(HookWatch, ReinstallsWhenInputGoesUnseenAndOnlyThen) {
    const Millis start = 3 * DAY;
    // clang-format off
    const std::vector<Row> rows = {
        {"working hooks, ten minutes of typing and pointing", start,
         {{KEYS, 0s, 600s, 150ms}, {MOUSE, 0s, 600s, 16ms}}, {}, 610s, {}},
        {"an idle user: a minute of typing, then a day of nothing", start,
         {{KEYS, 0s, 60s, 150ms}}, {}, DAY, {}},
        {"no input at all since long before the hooks went in", start, {}, {}, 1h, {}, 0s, {}, true, 20 * DAY},
        {"the system notes its last input up to 0.9 s after the hook call (a loaded machine)", start,
         {{KEYS, 0s, 60s, 150ms}, {MOUSE, 30s, 31s, 16ms}}, {}, 120s, {}, 900ms},

        // Typing goes on after the drop at 60.05 s: the input of the 62 s look is judged
        // at 64 s, more than SLACK after the last call.
        {"both hooks dropped while typing goes on", start,
         {{KEYS, 0s, 120s, 100ms}}, {{KEYS, 60050ms}, {MOUSE, 60050ms}}, 130s, {{64s, Action::Reinstall}}},
        {"one key after the drop, then nothing", start,
         {{KEYS, 0s, 60s, 100ms}, {KEYS, 61500ms, 61501ms, 1ms}}, {{KEYS, 60s}}, 10min, {{64s, Action::Reinstall}}},
        {"one key after the drop, noted by the system after the look read the clock", start,
         {{KEYS, 0s, 60s, 100ms}, {KEYS, 61700ms, 61701ms, 1ms}}, {{KEYS, 60s}}, 10min, {{64s, Action::Reinstall}},
         500ms},
        {"one key within SLACK of the last call proves nothing", start,
         {{KEYS, 0s, 60s, 100ms}, {KEYS, 60800ms, 60801ms, 1ms}}, {{KEYS, 60s}}, 10min, {}},
        {"a pointer that keeps moving hides the dead keyboard hook until it rests", start,
         {{KEYS, 0s, 90s, 100ms}, {MOUSE, 0s, 80s, 16ms}}, {{KEYS, 60050ms}}, 100s, {{84s, Action::Reinstall}}},
        {"dropped again an hour later: said again", start,
         {{KEYS, 0s, 2h, 200ms}}, {{KEYS, 60050ms}, {MOUSE, 60050ms}, {KEYS, 3600050ms}}, 2h + 10s,
         {{64s, Action::Reinstall}, {3604s, Action::Reinstall}}},
        {"a reinstall that brings no calls back: tried again every other look, said once", start,
         {{KEYS, 0s, 75s, 100ms}}, {{KEYS, 60050ms}}, 120s,
         {{64s, Action::Reinstall}, {68s, Action::ReinstallQuietly}, {72s, Action::ReinstallQuietly},
          {76s, Action::ReinstallQuietly}},
         0s, {}, false},

        // The clock's low 32 bits, the system's last-input time, wrap to zero at WRAP.
        {"GetTickCount wraps while the hooks work", WRAP - 30s,
         {{KEYS, 0s, 90s, 100ms}, {MOUSE, 0s, 90s, 16ms}}, {}, 100s, {}},
        {"a key just before the wrap, first read just after it, with no hook call", WRAP - 61800ms,
         {{KEYS, 0s, 60s, 100ms}, {KEYS, 61500ms, 61501ms, 1ms}}, {{KEYS, 60s}}, 10min, {{64s, Action::Reinstall}}},
        {"an idle user for 50 days: the 32-bit last-input value comes round again", 2 * WRAP - 10 * DAY,
         {{KEYS, 0s, 60s, 150ms}, {KEYS, 50 * DAY, 50 * DAY + 60s, 150ms}}, {}, 50 * DAY + 120s, {}},
        {"dropped after 50 idle days", start,
         {{KEYS, 0s, 60s, 150ms}, {KEYS, 50 * DAY, 50 * DAY + 60s, 150ms}}, {{KEYS, 50 * DAY + 30050ms}},
         50 * DAY + 120s, {{50 * DAY + 34s, Action::Reinstall}}},

        // The hooks never see input on the secure desktop, nor, without UIAccess, input
        // aimed at a program with a higher integrity level; back on the user's desktop, or
        // in one of the user's own windows, they see everything again.
        {"a password typed on the lock screen", start,
         {{KEYS, 0s, 60s, 150ms}, {KEYS, 100s, 130s, 150ms}, {KEYS, 131s, 131001ms, 1ms}}, {}, 10min, {},
         0s, {{100s, 131s}}},
        {"typing in a window of a program run as administrator, then in one's own", start,
         {{KEYS, 0s, 60s, 150ms}, {KEYS, 100s, 160s, 150ms}, {KEYS, 170s, 200s, 150ms}}, {}, 10min, {},
         0s, {{100s, 160s}}},
        {"leaving that window within a second of the last key typed there", start,
         {{KEYS, 0s, 60s, 150ms}, {KEYS, 100s, 121900ms, 150ms}}, {}, 10min, {}, 0s, {{100s, 121900ms}}},
        {"after the lock screen, a drop is still noticed", start,
         {{KEYS, 0s, 60s, 150ms}, {KEYS, 100s, 200s, 150ms}}, {{KEYS, 160050ms}}, 10min,
         {{164s, Action::Reinstall}}, 0s, {{100s, 131s}}},
    };
    // clang-format on
    for (const Row& row : rows) EXPECT_EQ(simulate(row), row.expected) << row.name;
}

}  // namespace
}  // namespace tapburn
