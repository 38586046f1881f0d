#pragma once
// The seam between the platform-free program and each platform's application shell:
// what start-up registers and runs, and the window queries of the start-up hook.
// Each platform derives its shell from ShellBase (shell_base.hpp).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/stats/stats.hpp"
#include "core/stats/stats_command.hpp"

namespace tapburn {

struct AppContext;

// All geometry is in physical (device) pixels.
struct MonitorInfo {
    std::int32_t x = 0;  // position on the desktop
    std::int32_t y = 0;
    std::int32_t width = 0;  // full bounds, taskbar area included
    std::int32_t height = 0;
    friend constexpr bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

struct PhysicalSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend constexpr bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

// A window's place and size on the desktop.
struct PhysicalRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend constexpr bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

// The window queries of the start-up hook and of the screen-change hook.
class ShellWindow {
public:
    virtual ~ShellWindow() = default;
    // The monitor with the largest intersection with the window (or the nearest one);
    // nullopt when the shell finds none.
    virtual Result<std::optional<MonitorInfo>> current_monitor() = 0;
    // Content (client) area size.
    virtual Result<PhysicalSize> inner_size() = 0;
    // Moves the outer top-left corner to a desktop position, without resizing,
    // activating or restacking the window.
    virtual Result<void> set_position(PhysicalPosition position) = 0;
    // The outer rectangle (frame included, if any) on the desktop; nullopt while the
    // window has no place there (minimised on Windows: the shell then reports a screen
    // change once it is restored).
    virtual Result<std::optional<PhysicalRect>> outer_rect() = 0;
    // Every monitor of the window's desktop, in the shell's order; empty when the shell
    // finds none.
    virtual Result<std::vector<MonitorInfo>> monitors() = 0;
};

class ShellWindows {
public:
    virtual ~ShellWindows() = default;
    // The open window with this label, or null.
    virtual ShellWindow* find_window(std::string_view label) = 0;
};

// Called once, after the windows exist and the event loop runs; an error is fatal.
using StartupHook = std::function<Result<void>(ShellWindows&)>;

// Called after the desktop's monitors change (added, removed, resized, rescaled), once
// the start-up hook has run. Its errors end nothing: the shell ignores them.
using ScreenChangeHook = std::function<Result<void>(ShellWindows&)>;

// A change of the monitors comes in several steps (outputs, then the screen's size; a
// window manager moving windows for it, or undoing it; a monitor that sleeps and wakes
// at once): the shell calls the hook once no step has come for this long.
inline constexpr int SCREEN_CHANGE_SETTLE_MS = 250;

// Routes one page call; nullopt means "not handled" and the shell rejects the call
// with unknown_command_message(). `state` is the managed record, or null.
using CommandHandler =
    std::function<std::optional<CommandResult>(std::string_view command, const std::shared_ptr<SharedStats>& state)>;

class Shell {
public:
    virtual ~Shell() = default;
    virtual void set_startup_hook(StartupHook hook) = 0;
    // Called once every window exists, before any is shown, so that the windows first
    // appear where they belong. Its failure ends nothing: the start-up hook still runs
    // and has its say.
    virtual void set_placement_before_show(StartupHook placement) = 0;
    virtual void set_screen_change_hook(ScreenChangeHook hook) = 0;
    virtual void manage(std::shared_ptr<SharedStats> state) = 0;
    virtual void set_command_handler(CommandHandler handler) = 0;
    // Creates the windows from `context`, loads the page, places and shows the windows,
    // calls the start-up hook once the loop runs and runs the loop until the last
    // window is closed.
    // Returns the exit status then; or the error that kept the shell from starting
    // (ShellStart) or that ended one of its start-up stages (any other kind).
    virtual Result<int> run(const AppContext& context) = 0;
};

}  // namespace tapburn
