#pragma once
// The seam between the platform-free program and each platform's application shell.
// One implementation per OS (GTK/WebKitGTK on Linux, Win32/WebView2 on Windows).

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/stats.hpp"
#include "core/stats_command.hpp"

namespace tapburn {

struct AppContext;

struct ShellError {
    std::string message;
};

// All geometry is in physical (device) pixels.
struct MonitorInfo {
    std::int32_t x = 0;  // position on the desktop
    std::int32_t y = 0;
    std::int32_t width = 0;  // full bounds, taskbar area included
    std::int32_t height = 0;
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

// The window queries the start-up hook needs.
class ShellWindow {
public:
    virtual ~ShellWindow() = default;
    // The monitor with the largest intersection with the window (or the nearest one);
    // nullopt when the shell finds none.
    virtual std::expected<std::optional<MonitorInfo>, ShellError> current_monitor() = 0;
    // Content (client) area size.
    virtual std::expected<PhysicalSize, ShellError> inner_size() = 0;
    // Moves the outer top-left corner to a desktop position, without resizing,
    // activating or restacking the window.
    virtual std::expected<void, ShellError> set_position(PhysicalPosition position) = 0;
};

class ShellWindows {
public:
    virtual ~ShellWindows() = default;
    // The window with this label, or null.
    virtual ShellWindow* find_window(std::string_view label) = 0;
};

// Why the start-up hook failed; every kind is fatal.
struct StartupHookError {
    enum class Kind : std::uint8_t { MissingWindow, Shell };
    Kind kind;
    std::string message;
};

using StartupHook = std::function<std::expected<void, StartupHookError>(ShellWindows&)>;

// Routes one page call; nullopt means "not handled" and the shell rejects the call
// with unknown_command_message(). `state` is the managed record, or null.
using CommandHandler = std::function<std::optional<CommandResult>(
    std::string_view command, const std::shared_ptr<SharedStats>& state)>;

class Shell {
public:
    virtual ~Shell() = default;
    virtual void set_startup_hook(StartupHook hook) = 0;
    virtual void manage(std::shared_ptr<SharedStats> state) = 0;
    virtual void set_command_handler(CommandHandler handler) = 0;
    // Creates the window from `context`, loads the page, calls the start-up hook once
    // the window exists and runs the event loop until the last window is closed.
    // Returns the process's exit status then, or the reason the shell could not start.
    // A failed start-up hook ends the process through exit_startup_hook_failure().
    virtual std::expected<int, std::string> run(const AppContext& context) = 0;
};

}  // namespace tapburn
