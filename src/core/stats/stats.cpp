#include "core/stats/stats.hpp"

namespace tapburn {

std::shared_ptr<SharedStats> make_shared_stats() { return std::make_shared<SharedStats>(); }

StatsSnapshot take_snapshot(SharedStats& shared) noexcept {
    Stats copy;
    {
        const std::lock_guard lock(shared.mutex);
        copy.key_count = shared.stats.key_count;
        copy.click_count = shared.stats.click_count;
        copy.mouse_pixels = shared.stats.mouse_pixels;
    }
    return StatsSnapshot{copy.key_count, copy.click_count, copy.mouse_pixels, copy.mouse_meters()};
}

}  // namespace tapburn
