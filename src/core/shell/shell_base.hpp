#pragma once
// The bookkeeping every platform's shell shares, written once: what start-up registers,
// the order in which the shell starts, the open windows, page calls and the start-up
// hook. A platform supplies the few *_impl steps that need its toolkit.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/shell/app_context.hpp"
#include "core/shell/shell.hpp"

namespace tapburn {

class ShellBase : public Shell, public ShellWindows {
public:
    void set_startup_hook(StartupHook hook) final;
    void set_placement_before_show(StartupHook placement) final;
    void set_screen_change_hook(ScreenChangeHook hook) final;
    void manage(std::shared_ptr<SharedStats> state) final;
    void set_command_handler(CommandHandler handler) final;
    Result<int> run(const AppContext& context) final;
    ShellWindow* find_window(std::string_view label) final;

    // For the platform's windows and web views, on the loop's thread:
    // one page call, answered by the handler or rejected as an unknown command.
    CommandResult dispatch(std::string_view command) const;
    // The desktop's monitors changed: runs the screen-change hook, once the start-up
    // hook has run (before, the windows are still to be placed by it).
    void screen_changed();
    // A window has gone; when it was the last, the event loop ends.
    void window_closed(const ShellWindow& window);
    // A start-up stage failed while the loop runs (the web view could not be created):
    // the loop ends and run() returns this error. The first error counts.
    void fail_stage(Error error);
    // The context given to run(); valid from then on.
    const AppContext& context() const noexcept { return *context_; }

protected:
    ShellBase() = default;

    // Opens the toolkit, the display or COM. An error means the shell cannot start.
    virtual Result<void> start_impl(const AppContext& context) = 0;
    // Creates one window of the configuration and starts loading its page; the window
    // is not shown yet.
    virtual Result<std::unique_ptr<ShellWindow>> create_window_impl(const WindowConfig& config) = 0;
    // Shows a window made by create_window_impl as its configuration says (visible,
    // focused, maximised...).
    virtual void show_window_impl(ShellWindow& window) = 0;
    // Runs `task` on the loop's thread once the loop runs.
    virtual void post_impl(std::function<void()> task) = 0;
    // Runs the event loop until quit_impl().
    virtual void run_loop_impl() = 0;
    virtual void quit_impl() = 0;

private:
    struct OpenWindow {
        const WindowConfig* config;
        std::unique_ptr<ShellWindow> window;
        bool open;
    };

    void run_startup_hook();

    StartupHook hook_;
    StartupHook placement_;
    ScreenChangeHook screen_change_;
    std::shared_ptr<SharedStats> state_;
    CommandHandler handler_;
    const AppContext* context_ = nullptr;
    std::vector<OpenWindow> windows_;
    std::optional<Error> failure_;
    bool looping_ = false;
    bool started_ = false;  // the start-up hook has run
};

}  // namespace tapburn
