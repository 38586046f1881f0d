#pragma once
// Where the panel goes: near the top-right corner when the program starts, and back
// there when a change of the monitors leaves it out of view.

#include <cstdint>
#include <optional>
#include <span>

#include "core/shell/shell.hpp"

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

// --- After a change of the monitors --------------------------------------------------

// The monitor that holds a window: the one it overlaps most (the first of equals), or,
// when it overlaps none, the nearest one. Nothing when there is no monitor.
std::optional<MonitorInfo> holding_monitor(const PhysicalRect& window, std::span<const MonitorInfo> monitors);

// Whether every pixel of the window lies on one monitor or another. A window with no
// area counts as visible.
bool wholly_visible(const PhysicalRect& window, std::span<const MonitorInfo> monitors);

// The corner rule on one monitor: W - w - margin from the monitor's left edge and the
// margin below its top edge, kept at the monitor's left edge when it is too narrow.
PhysicalPosition monitor_corner(const MonitorInfo& monitor, std::int32_t inner_width) noexcept;

// Where the window goes after the monitors changed, or nothing if it stays: a window
// no longer wholly visible goes to the corner of the monitor that now holds it; one
// still wholly in view stays where it is, whoever put it there; with no monitor at all
// it stays too.
std::optional<PhysicalPosition> position_after_screen_change(const PhysicalRect& window, std::int32_t inner_width,
                                                             std::span<const MonitorInfo> monitors);

// The screen-change hook: reads window "main", its monitors and inner size and moves it
// by the rule above. No window "main", or one with no place on the desktop (minimised):
// nothing to do. A failed query or move: the shell's error.
Result<void> keep_main_window_in_view(ShellWindows& windows);

}  // namespace tapburn
