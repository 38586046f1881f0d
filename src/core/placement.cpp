#include "core/placement.hpp"

#include <algorithm>
#include <limits>

namespace tapburn {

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

}  // namespace tapburn
