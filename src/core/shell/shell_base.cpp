#include "core/shell/shell_base.hpp"

#include <algorithm>
#include <utility>

namespace tapburn {

void ShellBase::set_startup_hook(StartupHook hook) { hook_ = std::move(hook); }
void ShellBase::set_placement_before_show(StartupHook placement) { placement_ = std::move(placement); }
void ShellBase::set_screen_change_hook(ScreenChangeHook hook) { screen_change_ = std::move(hook); }
void ShellBase::manage(std::shared_ptr<SharedStats> state) { state_ = std::move(state); }
void ShellBase::set_command_handler(CommandHandler handler) { handler_ = std::move(handler); }

CommandResult ShellBase::dispatch(std::string_view command) const {
    if (handler_) {
        if (std::optional<CommandResult> result = handler_(command, state_)) return std::move(*result);
    }
    return CommandResult{false, unknown_command_message(command)};
}

ShellWindow* ShellBase::find_window(std::string_view label) {
    for (const OpenWindow& slot : windows_) {
        if (slot.open && slot.config->label == label) return slot.window.get();
    }
    return nullptr;
}

void ShellBase::window_closed(const ShellWindow& window) {
    const auto slot = std::ranges::find_if(windows_, [&](const OpenWindow& s) { return s.window.get() == &window; });
    if (slot == windows_.end() || !slot->open) return;
    slot->open = false;
    if (std::ranges::none_of(windows_, &OpenWindow::open) && looping_) quit_impl();
}

void ShellBase::screen_changed() {
    if (!started_ || failure_ || !screen_change_) return;
    (void)screen_change_(*this);  // nothing is fatal once the program runs
}

void ShellBase::fail_stage(Error error) {
    if (failure_) return;
    failure_ = std::move(error);
    if (looping_) quit_impl();
}

void ShellBase::run_startup_hook() {
    started_ = true;
    if (!hook_) return;
    // Every window was closed before the hook's turn (a close that came in while they were
    // being shown): the program is ending as asked, with nothing left to place.
    if (!windows_.empty() && std::ranges::none_of(windows_, &OpenWindow::open)) return;
    if (auto placed = hook_(*this); !placed) fail_stage(std::move(placed.error()));
}

Result<int> ShellBase::run(const AppContext& context) {
    context_ = &context;
    if (auto started = start_impl(context); !started) return std::unexpected(std::move(started.error()));

    for (const WindowConfig& config : context.windows) {
        auto window = create_window_impl(config);
        if (!window) return std::unexpected(std::move(window.error()));
        windows_.push_back(OpenWindow{&config, std::move(*window), true});
    }
    // A window shown first and moved afterwards is seen where the window manager put
    // it. A failed placement here is left to the start-up hook to report.
    if (placement_) (void)placement_(*this);
    for (OpenWindow& slot : windows_) show_window_impl(*slot.window);

    if (windows_.empty()) {
        // Nothing to show and nothing to end a loop: the hook still decides.
        run_startup_hook();
    } else if (!failure_) {
        // The hook runs from the loop, once every window exists.
        post_impl([this] { run_startup_hook(); });
        looping_ = true;
        run_loop_impl();
        looping_ = false;
    }
    // Windows still open (after a failure) go now; they may report their closing.
    std::exchange(windows_, {}).clear();
    if (failure_) return std::unexpected(std::move(*failure_));
    return 0;
}

}  // namespace tapburn
