#pragma once
// The application shell on Linux: GTK 3 windows hosting WebKitGTK 4.1 web views,
// on the X11 backend (windows can only be placed, and input only recorded, there).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_context.hpp"
#include "core/shell.hpp"

namespace tapburn::linux_shell {

class AppWindow;

class GtkShell final : public Shell, public ShellWindows {
public:
    GtkShell();
    ~GtkShell() override;
    GtkShell(const GtkShell&) = delete;
    GtkShell& operator=(const GtkShell&) = delete;

    void set_startup_hook(StartupHook hook) override;
    void manage(std::shared_ptr<SharedStats> state) override;
    void set_command_handler(CommandHandler handler) override;
    std::expected<int, std::string> run(const AppContext& context) override;

    ShellWindow* find_window(std::string_view label) override;

    // Used by the windows.
    AssetTable assets() const noexcept;
    CommandResult dispatch(std::string_view command);
    void window_closed();

private:
    void run_startup_hook();

    StartupHook hook_;
    std::shared_ptr<SharedStats> state_;
    CommandHandler handler_;
    const AppContext* context_ = nullptr;
    std::vector<std::unique_ptr<AppWindow>> windows_;
    int open_windows_ = 0;
};

}  // namespace tapburn::linux_shell
