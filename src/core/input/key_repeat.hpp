#pragma once
// Key auto-repeat as an X server makes it, for an input source that sees only the
// presses and releases of the keys themselves (the input devices of a Wayland session).
// On X11 and Windows every repeated key-down counts as a key press; this gives the same
// count from the same hold:
// - a key that repeats, held down, repeats first `delay` after it went down, then every
//   interval until it is released; a repeat at the very instant of the release is not
//   made (the key is up by then);
// - only the key pressed last repeats: pressing another key that repeats stops the
//   first one's repeat for good, even once the second is released;
// - a key that does not repeat (a modifier, per the keymap) neither repeats nor stops
//   the repeat of the key held before it;
// - a rate of 0 means no key repeats.
// Times are microseconds on one monotonic clock (libinput's event times); the source
// asks how many repeats fell before a time, and when the next one falls. Pure: no clock
// is read here.

#include <cstdint>
#include <optional>

namespace tapburn {

struct RepeatSettings {
    std::uint32_t delay_ms = 660;  // before the first repeat
    std::uint32_t rate = 25;       // repeats per second; 0: no key repeats
    friend constexpr bool operator==(const RepeatSettings&, const RepeatSettings&) = default;
};

// What an X server does when nobody set anything (`xset q`: delay 660, rate 25), and what
// Xwayland reports while the compositor's seat has no keyboard to announce settings for.
inline constexpr RepeatSettings X_SERVER_REPEAT_DEFAULTS{660, 25};

// The time between two repeats, in whole milliseconds as an X server keeps it
// (1000 / rate, so 33/s gives 30 ms); rates above 1000/s repeat every millisecond.
// Nothing for a rate of 0.
std::optional<std::uint32_t> repeat_interval_ms(std::uint32_t rate) noexcept;

class KeyRepeater {
public:
    // The settings that keys pressed from now on repeat with; a key repeating already
    // keeps its own timing until it is released.
    void set_settings(RepeatSettings settings) noexcept { settings_ = settings; }
    RepeatSettings settings() const noexcept { return settings_; }

    // `key` went down at `time_us`; `repeats` is whether the keymap lets it repeat.
    // Returns the repeats of the key repeating until then that fell before `time_us`.
    std::uint64_t press(std::uint32_t key, bool repeats, std::uint64_t time_us) noexcept;

    // `key` went up at `time_us`. Returns the repeats that fell before `time_us`.
    std::uint64_t release(std::uint32_t key, std::uint64_t time_us) noexcept;

    // Returns the repeats that fell before `time_us` and were not returned yet. For a
    // source whose clock has moved on without any key event.
    std::uint64_t advance(std::uint64_t time_us) noexcept;

    // When the next repeat falls, if a key is repeating.
    std::optional<std::uint64_t> next_repeat_us() const noexcept;

    // Forgets the key held, without counting anything more: its device has gone, or the
    // session was left, and no release will come.
    void stop() noexcept { repeating_ = false; }

private:
    RepeatSettings settings_ = X_SERVER_REPEAT_DEFAULTS;
    bool repeating_ = false;
    std::uint32_t key_ = 0;
    std::uint64_t next_us_ = 0;      // the next repeat's instant
    std::uint64_t interval_us_ = 0;  // of the key repeating
};

}  // namespace tapburn
