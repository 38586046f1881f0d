// The bookkeeping both platforms' shells share, against a scripted platform: the order
// in which the shell starts, the start-up hook, open windows and page calls.
#include "core/shell/shell_base.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "core/shell/placement.hpp"
#include "core/stats/stats_command.hpp"

namespace tapburn {
namespace {

class ScriptedWindow final : public ShellWindow {
public:
    explicit ScriptedWindow(std::string_view name) : label(name) {}
    Result<std::optional<MonitorInfo>> current_monitor() override {
        return std::optional(MonitorInfo{0, 0, 1920, 1080});
    }
    Result<PhysicalSize> inner_size() override { return PhysicalSize{200, 630}; }
    Result<void> set_position(PhysicalPosition p) override {
        moves.push_back({p, shown});
        return {};
    }
    Result<std::optional<PhysicalRect>> outer_rect() override {
        const PhysicalPosition at = moves.empty() ? PhysicalPosition{} : moves.back().to;
        return std::optional(PhysicalRect{at.x, at.y, 200, 630});
    }
    Result<std::vector<MonitorInfo>> monitors() override { return std::vector<MonitorInfo>{{0, 0, 1920, 1080}}; }
    struct Move {
        PhysicalPosition to;
        bool shown;  // whether the window was shown when it moved
        friend bool operator==(const Move&, const Move&) = default;
    };
    std::string label;
    bool shown = false;
    std::vector<Move> moves;
};

// A platform whose event loop runs the tasks posted to it, then whatever the test
// scripted, until the shell asks it to quit.
class ScriptedShell final : public ShellBase {
public:
    std::optional<Error> start_error;
    std::optional<Error> window_error;
    std::vector<std::function<void(ScriptedShell&)>> in_loop;  // run in order, while not quitting
    // What came in before anything was posted (a close the user sent while the window was
    // being shown): runs first once the loop runs.
    std::function<void(ScriptedShell&)> came_first;
    // Whether what was posted still runs once quitting, as a Windows queue gives its posted
    // messages before the quit message.
    bool posted_outlive_quit = false;
    std::vector<std::string> log;
    std::vector<ScriptedWindow*> created;

    Result<void> start_impl(const AppContext&) override {
        log.push_back("start");
        if (start_error) return std::unexpected(*start_error);
        return {};
    }
    Result<std::unique_ptr<ShellWindow>> create_window_impl(const WindowConfig& config) override {
        log.push_back("window " + std::string(config.label));
        if (window_error) return std::unexpected(*window_error);
        auto window = std::make_unique<ScriptedWindow>(config.label);
        created.push_back(window.get());
        return window;
    }
    void show_window_impl(ShellWindow& window) override {
        auto& scripted = static_cast<ScriptedWindow&>(window);
        log.push_back("show " + scripted.label);
        scripted.shown = true;
    }
    void post_impl(std::function<void()> task) override {
        log.push_back("post");
        posted.push_back(std::move(task));
    }
    void run_loop_impl() override {
        log.push_back("loop");
        if (came_first) came_first(*this);
        std::size_t step = 0;
        while (!quit) {
            if (!posted.empty()) {
                auto task = std::move(posted.front());
                posted.pop_front();
                task();
            } else if (step < in_loop.size()) {
                in_loop[step++](*this);
            } else {
                log.push_back("idle without quit");  // a real loop would hang here
                return;
            }
        }
        log.push_back("quit");
        while (posted_outlive_quit && !posted.empty()) {
            auto task = std::move(posted.front());
            posted.pop_front();
            task();
        }
    }
    void quit_impl() override { quit = true; }

private:
    std::deque<std::function<void()>> posted;
    bool quit = false;
};

WindowConfig window_config(std::string_view label) {
    WindowConfig config = app_context().windows[0];
    config.label = label;
    return config;
}

struct Fixture {
    std::vector<WindowConfig> configs;
    AppContext context = app_context();
    explicit Fixture(std::vector<std::string_view> labels) {
        for (const auto label : labels) configs.push_back(window_config(label));
        context.windows = configs;
    }
};

const Error DENIED{ErrorKind::StartupStage, 5, "recusado"};

TEST(ShellBase, StartsWindowsPlacesAndShowsThemThenRunsTheHookInTheLoopAndEndsWithTheLastWindow) {
    Fixture f({"main", "other"});
    ScriptedShell shell;
    std::vector<std::string> hook_saw;
    shell.set_placement_before_show([&](ShellWindows& windows) -> Result<void> {
        shell.log.push_back("place");
        return place_main_window(windows);
    });
    shell.set_startup_hook([&](ShellWindows& windows) -> Result<void> {
        hook_saw.push_back(windows.find_window("main") != nullptr ? "main" : "no main");
        return place_main_window(windows);
    });
    // The windows are gone once run() returns: their moves are taken before the last closes.
    std::vector<ScriptedWindow::Move> main_moves;
    std::vector<ScriptedWindow::Move> other_moves;
    shell.in_loop = {
        [](ScriptedShell& s) { s.window_closed(*s.created[1]); },
        [](ScriptedShell& s) { s.log.push_back("one left"); },
        [&](ScriptedShell& s) {
            main_moves = s.created[0]->moves;
            other_moves = s.created[1]->moves;
            s.window_closed(*s.created[0]);
        },
    };
    EXPECT_EQ(shell.run(f.context), Result<int>(0));
    EXPECT_EQ(shell.log, (std::vector<std::string>{"start", "window main", "window other", "place", "show main",
                                                   "show other", "post", "loop", "one left", "quit"}));
    EXPECT_EQ(hook_saw, std::vector<std::string>{"main"});
    // In place before it is first shown; the hook's move then finds it there.
    using Move = ScriptedWindow::Move;
    EXPECT_EQ(main_moves, (std::vector<Move>{{{1670, 50}, false}, {{1670, 50}, true}}));
    EXPECT_EQ(other_moves, std::vector<Move>{});
}

TEST(ShellBase, AFailedPlacementBeforeShowEndsNothingAndTheHookStillRuns) {
    Fixture f({"main"});
    ScriptedShell shell;
    bool hook_ran = false;
    shell.set_placement_before_show([](ShellWindows&) -> Result<void> { return std::unexpected(DENIED); });
    shell.set_startup_hook([&](ShellWindows&) -> Result<void> {
        hook_ran = true;
        return {};
    });
    shell.in_loop = {[](ScriptedShell& s) { s.window_closed(*s.created[0]); }};
    EXPECT_EQ(shell.run(f.context), Result<int>(0));
    EXPECT_TRUE(hook_ran);
    EXPECT_EQ(shell.log, (std::vector<std::string>{"start", "window main", "show main", "post", "loop", "quit"}));
}

TEST(ShellBase, StartAndWindowErrorsAreReturnedAsTheyCame) {
    const Error no_display{ErrorKind::ShellStart, 0, "sem display"};
    {
        Fixture f({"main"});
        ScriptedShell shell;
        shell.start_error = no_display;
        bool hook_ran = false;
        shell.set_startup_hook([&](ShellWindows&) -> Result<void> {
            hook_ran = true;
            return {};
        });
        EXPECT_EQ(shell.run(f.context), Result<int>(std::unexpected(no_display)));
        EXPECT_EQ(shell.log, std::vector<std::string>{"start"});
        EXPECT_FALSE(hook_ran);
    }
    {
        Fixture f({"main"});
        ScriptedShell shell;
        shell.window_error = DENIED;
        EXPECT_EQ(shell.run(f.context), Result<int>(std::unexpected(DENIED)));
        EXPECT_EQ(shell.log, (std::vector<std::string>{"start", "window main"}));
    }
}

TEST(ShellBase, AFailedHookEndsTheLoopWithItsError) {
    Fixture f({"main"});
    ScriptedShell shell;
    shell.set_startup_hook([](ShellWindows&) -> Result<void> { return std::unexpected(DENIED); });
    EXPECT_EQ(shell.run(f.context), Result<int>(std::unexpected(DENIED)));
    EXPECT_EQ(shell.log.back(), "quit");
}

TEST(ShellBase, AStageFailingInTheLoopEndsItAndTheFirstErrorCounts) {
    Fixture f({"main"});
    ScriptedShell shell;
    const Error later{ErrorKind::StartupStage, 1, "depois"};
    shell.in_loop = {[&](ScriptedShell& s) {
        s.fail_stage(DENIED);
        s.fail_stage(later);
    }};
    EXPECT_EQ(shell.run(f.context), Result<int>(std::unexpected(DENIED)));
    EXPECT_EQ(shell.log.back(), "quit");
}

TEST(ShellBase, AWindowClosedBeforeTheHooksTurnEndsTheProgramWithoutAFailure) {
    for (const bool posted_outlive_quit : {false, true}) {
        SCOPED_TRACE(posted_outlive_quit ? "posted tasks run after the quit" : "the quit ends the loop at once");
        Fixture f({"main"});
        ScriptedShell shell;
        shell.posted_outlive_quit = posted_outlive_quit;
        int hook_runs = 0;
        shell.set_startup_hook([&](ShellWindows& windows) -> Result<void> {
            ++hook_runs;
            return place_main_window(windows);
        });
        shell.came_first = [](ScriptedShell& s) { s.window_closed(*s.created[0]); };
        EXPECT_EQ(shell.run(f.context), Result<int>(0));
        EXPECT_EQ(hook_runs, 0);
        EXPECT_EQ(shell.log, (std::vector<std::string>{"start", "window main", "show main", "post", "loop", "quit"}));
    }
}

TEST(ShellBase, WithoutWindowsTheHookStillDecides) {
    Fixture f({});
    ScriptedShell shell;
    shell.set_startup_hook(&place_main_window);
    const Result<int> outcome = shell.run(f.context);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().kind, ErrorKind::MissingValue);
    EXPECT_EQ(shell.log, std::vector<std::string>{"start"});  // no loop to end
}

TEST(ShellBase, ScreenChangesReachTheirHookOnceTheStartupHookHasRunAndEndNothing) {
    Fixture f({"main"});
    ScriptedShell shell;
    std::vector<std::string> calls;
    shell.set_startup_hook([&](ShellWindows&) -> Result<void> {
        calls.push_back("startup");
        return {};
    });
    shell.set_screen_change_hook([&](ShellWindows& windows) -> Result<void> {
        calls.push_back(windows.find_window("main") != nullptr ? "screen main" : "screen no main");
        return std::unexpected(DENIED);  // a failed re-placement ends nothing
    });
    shell.screen_changed();  // before run(): the windows are still to be placed
    shell.in_loop = {
        [](ScriptedShell& s) { s.screen_changed(); },
        [](ScriptedShell& s) { s.screen_changed(); },
        [](ScriptedShell& s) { s.window_closed(*s.created[0]); },
    };
    EXPECT_EQ(shell.run(f.context), Result<int>(0));
    EXPECT_EQ(calls, (std::vector<std::string>{"startup", "screen main", "screen main"}));
}

TEST(ShellBase, FindsOnlyOpenWindows) {
    Fixture f({"main"});
    ScriptedShell shell;
    std::vector<bool> found;
    shell.in_loop = {
        [&](ScriptedShell& s) { found.push_back(s.find_window("main") != nullptr); },
        [&](ScriptedShell& s) { found.push_back(s.find_window("Main") != nullptr); },
        [&](ScriptedShell& s) {
            ScriptedWindow* main = s.created[0];
            s.window_closed(*main);
            s.window_closed(*main);  // reported twice: counted once
            found.push_back(s.find_window("main") != nullptr);
        },
    };
    EXPECT_EQ(shell.run(f.context), Result<int>(0));
    EXPECT_EQ(found, (std::vector<bool>{true, false, false}));
}

TEST(ShellBase, PageCallsGoToTheHandlerWithTheManagedState) {
    ScriptedShell shell;
    auto stats = make_shared_stats();
    apply_event(*stats, InputEvent::of(InputKind::KeyPressed));

    const CommandResult unhandled = shell.dispatch("get_stats");  // nothing registered yet
    EXPECT_FALSE(unhandled.ok);
    EXPECT_EQ(unhandled.text, unknown_command_message("get_stats"));

    shell.set_command_handler(&dispatch_command);
    const CommandResult stateless = shell.dispatch("get_stats");
    EXPECT_EQ(stateless.text, missing_state_message());

    shell.manage(stats);
    const CommandResult answered = shell.dispatch("get_stats");
    EXPECT_TRUE(answered.ok);
    EXPECT_EQ(answered.text, "[1,0,0.0,0.0]");
    const CommandResult other = shell.dispatch("get_stats ");
    EXPECT_FALSE(other.ok);
    EXPECT_EQ(other.text, unknown_command_message("get_stats "));
}

}  // namespace
}  // namespace tapburn
