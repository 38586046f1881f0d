#pragma once
// Where the panel goes when the program starts: near the top-right corner.

#include <cstdint>

#include "core/shell.hpp"

namespace tapburn {

// Gap to the monitor's right edge and distance from the desktop's top, in physical pixels.
inline constexpr std::int32_t WINDOW_MARGIN = 50;
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

// x = W - w - margin, y = margin, in desktop coordinates. On a monitor too narrow for
// that, the window is kept on the desktop at x = 0 rather than pushed out of sight.
PhysicalPosition main_window_position(std::int32_t monitor_width, std::int32_t inner_width) noexcept;

// The start-up hook: finds window "main", reads its monitor and inner size once and
// moves it. No monitor: leaves the window where the shell put it. No window "main":
// a MissingValue error; a failed query or move: the shell's error.
Result<void> place_main_window(ShellWindows& windows);

}  // namespace tapburn
