#pragma once
// The one activity record the whole process shares, the rule by which each input
// event changes it, and the snapshot through which it is read.

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace tapburn {

// Pixels per metre at a fixed 96 ppi: 96 px/in times 39.37 in/m, formed as the
// double product (3779.5199999999995), which is one ulp below the literal 3779.52.
inline constexpr double PIXELS_PER_METER = 96.0 * 39.37;

struct Stats {
    // Last pointer position seen; both absent until the first move, written together.
    std::optional<double> last_x;
    std::optional<double> last_y;
    std::uint64_t key_count = 0;
    std::uint64_t click_count = 0;
    double mouse_pixels = 0.0;

    // Travel in metres is always the running total divided by the constant, so it is
    // formed when read rather than on every pointer move: the same double, and the
    // division stays off the input path and out of the locked section.
    double mouse_meters() const noexcept { return mouse_pixels / PIXELS_PER_METER; }
};

struct SharedStats {
    std::mutex mutex;  // guards `stats`; the program's only lock
    Stats stats;
};

// Named apart from the window systems' macros (X11's KeyPress, ...), so that their
// headers may come in any order.
enum class InputKind : std::uint8_t {
    KeyPressed,
    KeyReleased,
    ButtonPressed,
    ButtonReleased,
    PointerMoved,
    WheelTurned,
};

struct InputEvent {
    InputKind kind;
    // Pointer position in screen pixels; meaningful for PointerMove only.
    double x = 0.0;
    double y = 0.0;

    static constexpr InputEvent of(InputKind kind) { return InputEvent{kind, 0.0, 0.0}; }
    static constexpr InputEvent move(double x, double y) { return InputEvent{InputKind::PointerMoved, x, y}; }
    friend constexpr bool operator==(const InputEvent&, const InputEvent&) = default;
};

struct StatsSnapshot {
    std::uint64_t key_count = 0;
    std::uint64_t click_count = 0;
    double mouse_pixels = 0.0;
    double mouse_meters = 0.0;
};

// The record starts with every figure at zero and no position.
std::shared_ptr<SharedStats> make_shared_stats();

// The arithmetic of apply_event, without the lock; exposed for tests and benchmarks.
// Defined here, like apply_event, so that the input path inlines it instead of
// copying the event across a call.
inline void apply_event_unlocked(Stats& stats, InputEvent event) noexcept {
    switch (event.kind) {
    case InputKind::KeyPressed:
        ++stats.key_count;  // wraps after 2^64 - 1, which no real use reaches
        break;
    case InputKind::ButtonPressed: ++stats.click_count; break;
    case InputKind::PointerMoved:
        if (stats.last_x && stats.last_y) {
            const double dx = event.x - *stats.last_x;
            const double dy = event.y - *stats.last_y;
            // Plain sqrt of the sum of squares (not hypot); the build keeps this unfused.
            stats.mouse_pixels += std::sqrt(dx * dx + dy * dy);
        }
        stats.last_x = event.x;
        stats.last_y = event.y;
        break;
    case InputKind::KeyReleased:
    case InputKind::ButtonReleased:
    case InputKind::WheelTurned: break;
    }
}

// Applies one event under the lock. Runs inside the desktop's input path:
// fixed work, no allocation, no I/O.
inline void apply_event(SharedStats& shared, InputEvent event) noexcept {
    const std::lock_guard lock(shared.mutex);
    apply_event_unlocked(shared.stats, event);
}

// The figures of one moment: the three stored ones copied under the lock, the metres
// formed from the copied pixels after it is released.
StatsSnapshot take_snapshot(SharedStats& shared) noexcept;

}  // namespace tapburn
