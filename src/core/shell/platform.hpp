#pragma once
// What each operating system's folder under src/ implements, declared once so that
// both have the same parts under the same names. CMake links exactly one.
//
//   process.cpp   prepare_process, report_startup_failure, end_process
//   input*.cpp    watch_input: the global input hook
//   shell.cpp     create_shell, AppShell: the toolkit's steps of the shared shell
//   window.cpp    AppWindow: one window of the configuration, holding its web view
//   web_view.cpp  the web view: browser profile, page served from the asset table,
//                 navigation policy, the host bridge's channel

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "core/shell/app_context.hpp"
#include "core/error.hpp"
#include "core/input/input_listener.hpp"
#include "core/shell/shell.hpp"
#include "core/shell/shell_base.hpp"

namespace tapburn::platform {

// Process-wide set-up that has to come before any thread starts (Xlib's thread
// support on Linux, the standard error's line ends on Windows).
void prepare_process();

// Called with a fatal start-up message after it has been written to standard error:
// shows it where a person sees it when standard error leads nowhere.
void report_startup_failure(std::string_view message);

// Ends the process with `status` once the program is done (see Platform::end_process):
// at once on Linux; on Windows it returns, and the program ends as WinMain returns.
void end_process(int status);

// Installs the keyboard part, then the pointer part, of the desktop-wide input hook and
// blocks, calling `callback` on this thread for every event; see WatchInput.
Result<void> watch_input(const EventCallback& callback);

// A shell with its default settings; does not touch the display yet.
std::unique_ptr<Shell> create_shell();

// One window of the configuration, holding its web view.
class AppShell;

class AppWindow final : public ShellWindow {
public:
    AppWindow(AppShell& shell, const WindowConfig& config);
    ~AppWindow() override;
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    // Creates the window and starts loading its page.
    Result<void> open();
    // Shows it as its configuration says.
    void show();
    // Moves the window with the pointer, while the primary button pressed on the page
    // is still down.
    void begin_drag();

    Result<std::optional<MonitorInfo>> current_monitor() override;
    Result<PhysicalSize> inner_size() override;
    Result<void> set_position(PhysicalPosition position) override;
    Result<std::optional<PhysicalRect>> outer_rect() override;
    Result<std::vector<MonitorInfo>> monitors() override;

    struct Native;  // the toolkit's window and web view, private to window.cpp

private:
    std::unique_ptr<Native> native_;
};

// The shell: the shared bookkeeping of ShellBase plus the toolkit's own steps.
class AppShell final : public ShellBase {
public:
    AppShell();
    ~AppShell() override;
    AppShell(const AppShell&) = delete;
    AppShell& operator=(const AppShell&) = delete;

    struct Native;  // the toolkit's state, private to shell.cpp
    Native& native() noexcept { return *native_; }

protected:
    Result<void> start_impl(const AppContext& context) override;
    Result<std::unique_ptr<ShellWindow>> create_window_impl(const WindowConfig& config) override {
        auto window = std::make_unique<AppWindow>(*this, config);
        if (auto opened = window->open(); !opened) return std::unexpected(std::move(opened.error()));
        return window;
    }
    void show_window_impl(ShellWindow& window) override { static_cast<AppWindow&>(window).show(); }
    void post_impl(std::function<void()> task) override;
    void run_loop_impl() override;
    void quit_impl() override;

private:
    std::unique_ptr<Native> native_;
};

}  // namespace tapburn::platform
