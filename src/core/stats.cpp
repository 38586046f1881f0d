#include "core/stats.hpp"

#include <cmath>

namespace tapburn {

std::shared_ptr<SharedStats> make_shared_stats() { return std::make_shared<SharedStats>(); }

void apply_event_unlocked(Stats& stats, InputEvent event) noexcept {
    switch (event.kind) {
    case InputKind::KeyPress:
        ++stats.key_count;  // wraps after 2^64 - 1, which no real use reaches
        break;
    case InputKind::ButtonPress:
        ++stats.click_count;
        break;
    case InputKind::PointerMove:
        if (stats.last_x && stats.last_y) {
            const double dx = event.x - *stats.last_x;
            const double dy = event.y - *stats.last_y;
            // Plain sqrt of the sum of squares (not hypot); the build keeps this unfused.
            stats.mouse_pixels += std::sqrt(dx * dx + dy * dy);
            stats.mouse_meters = stats.mouse_pixels / PIXELS_PER_METER;
        }
        stats.last_x = event.x;
        stats.last_y = event.y;
        break;
    case InputKind::KeyRelease:
    case InputKind::ButtonRelease:
    case InputKind::Wheel:
        break;
    }
}

void apply_event(SharedStats& shared, InputEvent event) noexcept {
    const std::lock_guard lock(shared.mutex);
    apply_event_unlocked(shared.stats, event);
}

StatsSnapshot take_snapshot(SharedStats& shared) noexcept {
    const std::lock_guard lock(shared.mutex);
    const Stats& s = shared.stats;
    return StatsSnapshot{s.key_count, s.click_count, s.mouse_pixels, s.mouse_meters};
}

}  // namespace tapburn
