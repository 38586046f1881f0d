#include "core/placement.hpp"

#include <algorithm>
#include <limits>

namespace tapburn {

PhysicalPosition main_window_position(std::int32_t monitor_width, std::int32_t inner_width) noexcept {
    const std::int64_t x = std::int64_t{monitor_width} - inner_width - WINDOW_MARGIN;
    const std::int64_t clamped = std::clamp<std::int64_t>(x, 0, std::numeric_limits<std::int32_t>::max());
    return PhysicalPosition{static_cast<std::int32_t>(clamped), WINDOW_MARGIN};
}

std::expected<void, StartupHookError> place_main_window(ShellWindows& windows) {
    ShellWindow* window = windows.find_window(MAIN_WINDOW_LABEL);
    if (window == nullptr) {
        return std::unexpected(StartupHookError{StartupHookError::Kind::MissingWindow,
                                                "valor obrigatório ausente: janela \"main\""});
    }
    const auto shell_failure = [](ShellError error) {
        return std::unexpected(StartupHookError{StartupHookError::Kind::Shell, std::move(error.message)});
    };

    auto monitor = window->current_monitor();
    if (!monitor) return shell_failure(std::move(monitor.error()));
    if (!*monitor) return {};  // no monitor: stay where the shell put it

    auto size = window->inner_size();
    if (!size) return shell_failure(std::move(size.error()));

    auto moved = window->set_position(main_window_position((*monitor)->width, size->width));
    if (!moved) return shell_failure(std::move(moved.error()));
    return {};
}

}  // namespace tapburn
