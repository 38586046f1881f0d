#include "core/stats.hpp"

namespace tapburn {

std::shared_ptr<SharedStats> make_shared_stats() { return std::make_shared<SharedStats>(); }

StatsSnapshot take_snapshot(SharedStats& shared) noexcept {
    const std::lock_guard lock(shared.mutex);
    const Stats& s = shared.stats;
    return StatsSnapshot{s.key_count, s.click_count, s.mouse_pixels, s.mouse_meters};
}

}  // namespace tapburn
