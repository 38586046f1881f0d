#include "core/shell/placement.hpp"

#include <algorithm>
#include <limits>
#include <vector>

namespace tapburn {

namespace {

std::int32_t to_int32(std::int64_t value) noexcept {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Edges in 64 bits: x + width may leave the 32-bit range.
struct Box {
    std::int64_t left, top, right, bottom;
    bool empty() const noexcept { return right <= left || bottom <= top; }
};

template <typename Rect>
Box box_of(const Rect& r) noexcept {
    return {r.x, r.y, std::int64_t{r.x} + r.width, std::int64_t{r.y} + r.height};
}

Box intersection(const Box& a, const Box& b) noexcept {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// The gap between two boxes along one axis; 0 where they overlap or touch.
std::int64_t gap(std::int64_t low_a, std::int64_t high_a, std::int64_t low_b, std::int64_t high_b) noexcept {
    if (high_a <= low_b) return low_b - high_a;
    if (high_b <= low_a) return low_a - high_b;
    return 0;
}

}  // namespace

PhysicalPosition main_window_position(std::int32_t monitor_width, std::int32_t inner_width) noexcept {
    const std::int64_t x = std::int64_t{monitor_width} - inner_width - WINDOW_MARGIN;
    const std::int64_t clamped = std::clamp<std::int64_t>(x, 0, std::numeric_limits<std::int32_t>::max());
    return PhysicalPosition{static_cast<std::int32_t>(clamped), WINDOW_MARGIN};
}

Result<void> place_main_window(ShellWindows& windows) {
    ShellWindow* window = windows.find_window(MAIN_WINDOW_LABEL);
    if (window == nullptr) return fail(ErrorKind::MissingValue, "valor obrigatório ausente: janela \"main\"");

    auto monitor = window->current_monitor();
    if (!monitor) return std::unexpected(std::move(monitor.error()));
    if (!*monitor) return {};  // no monitor: stay where the shell put it

    auto size = window->inner_size();
    if (!size) return std::unexpected(std::move(size.error()));

    return window->set_position(main_window_position((*monitor)->width, size->width));
}

std::optional<MonitorInfo> holding_monitor(const PhysicalRect& window, std::span<const MonitorInfo> monitors) {
    const Box w = box_of(window);
    const MonitorInfo* best = nullptr;
    std::int64_t best_area = 0;
    for (const MonitorInfo& monitor : monitors) {
        const Box common = intersection(w, box_of(monitor));
        const std::int64_t area = common.empty() ? 0 : (common.right - common.left) * (common.bottom - common.top);
        if (area > best_area) {
            best = &monitor;
            best_area = area;
        }
    }
    if (best != nullptr) return *best;
    // Overlapping none: the nearest, by the distance between the two rectangles.
    double best_distance = std::numeric_limits<double>::infinity();
    for (const MonitorInfo& monitor : monitors) {
        const Box m = box_of(monitor);
        const double dx = static_cast<double>(gap(w.left, w.right, m.left, m.right));
        const double dy = static_cast<double>(gap(w.top, w.bottom, m.top, m.bottom));
        const double distance = dx * dx + dy * dy;
        if (distance < best_distance) {
            best = &monitor;
            best_distance = distance;
        }
    }
    if (best == nullptr) return std::nullopt;
    return *best;
}

bool wholly_visible(const PhysicalRect& window, std::span<const MonitorInfo> monitors) {
    const Box w = box_of(window);
    if (w.empty()) return true;
    // The parts of the monitors inside the window; monitors may overlap (mirrored).
    std::vector<Box> parts;
    std::vector<std::int64_t> xs{w.left, w.right};
    std::vector<std::int64_t> ys{w.top, w.bottom};
    for (const MonitorInfo& monitor : monitors) {
        const Box part = intersection(w, box_of(monitor));
        if (part.empty()) continue;
        parts.push_back(part);
        xs.insert(xs.end(), {part.left, part.right});
        ys.insert(ys.end(), {part.top, part.bottom});
    }
    std::ranges::sort(xs);
    std::ranges::sort(ys);
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    // Every cell of the grid the edges make must lie in some part.
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
            const bool covered = std::ranges::any_of(parts, [&](const Box& p) {
                return p.left <= xs[i] && xs[i + 1] <= p.right && p.top <= ys[j] && ys[j + 1] <= p.bottom;
            });
            if (!covered) return false;
        }
    }
    return true;
}

PhysicalPosition monitor_corner(const MonitorInfo& monitor, std::int32_t inner_width) noexcept {
    const std::int64_t inside = std::max<std::int64_t>(0, std::int64_t{monitor.width} - inner_width - WINDOW_MARGIN);
    return {to_int32(monitor.x + inside), to_int32(std::int64_t{monitor.y} + WINDOW_MARGIN)};
}

std::optional<PhysicalPosition> position_after_screen_change(const PhysicalRect& window, std::int32_t inner_width,
                                                             std::span<const MonitorInfo> monitors) {
    const std::optional<MonitorInfo> holder = holding_monitor(window, monitors);
    if (!holder || wholly_visible(window, monitors)) return std::nullopt;
    const PhysicalPosition corner = monitor_corner(*holder, inner_width);
    if (corner == PhysicalPosition{window.x, window.y}) return std::nullopt;  // as far in view as it gets
    return corner;
}

Result<void> keep_main_window_in_view(ShellWindows& windows) {
    ShellWindow* window = windows.find_window(MAIN_WINDOW_LABEL);
    if (window == nullptr) return {};
    auto rect = window->outer_rect();
    if (!rect) return std::unexpected(std::move(rect.error()));
    if (!*rect) return {};  // minimised: the shell asks again once it is restored
    auto monitors = window->monitors();
    if (!monitors) return std::unexpected(std::move(monitors.error()));
    auto size = window->inner_size();
    if (!size) return std::unexpected(std::move(size.error()));

    const auto target = position_after_screen_change(**rect, size->width, *monitors);
    if (!target) return {};
    return window->set_position(*target);
}

}  // namespace tapburn
