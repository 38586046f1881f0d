#include "core/shell/startup.hpp"

#include <gtest/gtest.h>

#include "tmpfile_text.hpp"

#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.hpp"
#include "core/shell/placement.hpp"

namespace tapburn {
namespace {

// What start-up handed to the shell; outlives the shell, which run_application destroys.
struct Registered {
    std::vector<std::string> log;
    StartupHook hook;
    StartupHook placement;
    ScreenChangeHook screen_change;
    std::shared_ptr<SharedStats> state;
    CommandHandler handler;
    int shells = 0;  // shells created and not yet destroyed
};

class RecordingShell final : public Shell {
public:
    RecordingShell(Registered& r, Result<int> o) : seen(r), outcome(std::move(o)) { ++seen.shells; }
    ~RecordingShell() override { --seen.shells; }
    RecordingShell(const RecordingShell&) = delete;
    RecordingShell& operator=(const RecordingShell&) = delete;
    void set_startup_hook(StartupHook h) override {
        seen.log.push_back("hook");
        seen.hook = std::move(h);
    }
    void set_placement_before_show(StartupHook p) override {
        seen.log.push_back("placement");
        seen.placement = std::move(p);
    }
    void set_screen_change_hook(ScreenChangeHook h) override {
        seen.log.push_back("screen");
        seen.screen_change = std::move(h);
    }
    void manage(std::shared_ptr<SharedStats> s) override {
        seen.log.push_back("manage");
        seen.state = std::move(s);
    }
    void set_command_handler(CommandHandler h) override {
        seen.log.push_back("command");
        seen.handler = std::move(h);
    }
    Result<int> run(const AppContext&) override {
        seen.log.push_back("run");
        return outcome;
    }

private:
    Registered& seen;
    Result<int> outcome;
};

using testing_support::read_all;

struct Harness {
    Registered seen;
    bool prepared_before_listener = false;
    std::vector<std::string> reported;  // what start-up handed to the platform's report
    // Shared with the detached listener thread, which outlives the harness.
    std::shared_ptr<std::promise<void>> listener_done = std::make_shared<std::promise<void>>();

    Platform platform(Result<int> outcome) {
        return Platform{
            .prepare_process = [this] { seen.log.push_back("prepare"); },
            .watch_input = [this, done = listener_done](const EventCallback& emit) -> Result<void> {
                // The process set-up has been made before the listener thread started.
                prepared_before_listener = !seen.log.empty() && seen.log.front() == "prepare";
                emit(InputEvent::of(InputKind::KeyPressed));  // counted before the shell exists
                done->set_value();
                // As a real listener, it then waits for the rest of the process's life: a
                // thread still ending while the test's process exits can crash it (Wine 10).
                for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
            },
            .create_shell =
                [this, outcome] {
                    // The listener has been started before the shell is created.
                    const bool ready = listener_done->get_future().wait_for(std::chrono::seconds(10)) ==
                                       std::future_status::ready;
                    seen.log.push_back(ready ? "listener-then-shell" : "shell-without-listener");
                    return std::make_unique<RecordingShell>(seen, outcome);
                },
            .report_startup_failure = [this](std::string_view message) { reported.emplace_back(message); },
            .end_process = {},
        };
    }
};

TEST(Startup, RegistersEverythingInOrderAndRuns) {
    Harness h;
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(run_application(h.platform(0), app_context(), err), 0);
    EXPECT_TRUE(h.prepared_before_listener);
    EXPECT_EQ(h.seen.log, (std::vector<std::string>{"prepare", "listener-then-shell", "placement", "hook", "screen",
                                                    "manage", "command", "run"}));
    // The window is placed by one rule, before it is shown and again once the loop runs,
    // and kept in view by another when the monitors change.
    using Placement = Result<void> (*)(ShellWindows&);
    ASSERT_NE(h.seen.placement.target<Placement>(), nullptr);
    ASSERT_NE(h.seen.hook.target<Placement>(), nullptr);
    ASSERT_NE(h.seen.screen_change.target<Placement>(), nullptr);
    EXPECT_EQ(*h.seen.placement.target<Placement>(), &place_main_window);
    EXPECT_EQ(*h.seen.hook.target<Placement>(), &place_main_window);
    EXPECT_EQ(*h.seen.screen_change.target<Placement>(), &keep_main_window_in_view);

    // The managed record is the one the listener fed, and the handler serves it.
    ASSERT_TRUE(h.seen.state);
    ASSERT_TRUE(h.seen.handler);
    const auto reply = h.seen.handler("get_stats", h.seen.state);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->text, "[1,0,0.0,0.0]");
    EXPECT_FALSE(h.seen.handler("get_stats ", h.seen.state).has_value());
    EXPECT_EQ(read_all(err), "");
    EXPECT_TRUE(h.reported.empty());
    std::fclose(err);
}

#if defined(__GLIBC__)
// An unbuffered stream that keeps each write it is handed apart, as the kernel sees
// them: two threads' lines can only mix where one line takes several writes.
class WriteLog {
public:
    WriteLog() {
        const cookie_io_functions_t io{nullptr,
                                       [](void* self, const char* data, std::size_t size) -> ssize_t {
                                           static_cast<WriteLog*>(self)->writes.emplace_back(data, size);
                                           return static_cast<ssize_t>(size);
                                       },
                                       nullptr, nullptr};
        file = fopencookie(this, "w", io);
        if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
    }
    ~WriteLog() {
        if (file != nullptr) std::fclose(file);
    }
    WriteLog(const WriteLog&) = delete;
    WriteLog& operator=(const WriteLog&) = delete;

    std::FILE* file = nullptr;
    std::vector<std::string> writes;
};

TEST(Startup, AFailureLineGoesOutInOneWrite) {
    Harness h;
    WriteLog err;
    ASSERT_NE(err.file, nullptr);
    EXPECT_EQ(run_application(h.platform(std::unexpected(Error{ErrorKind::ShellStart, 0, "no display"})), app_context(),
                              err.file),
              101);
    EXPECT_EQ(err.writes, std::vector<std::string>{"Falha ao iniciar o shell da aplicação: no display\n"});
}
#endif

TEST(Startup, ShellFailuresExit101WithTheirLine) {
    struct Case {
        Error error;
        const char* line;
    };
    const Case cases[] = {
        {{ErrorKind::ShellStart, 0, "no display"}, "Falha ao iniciar o shell da aplicação: no display\n"},
        {{ErrorKind::StartupStage, 5, "web view refused"},
         "Falha na etapa de inicialização da aplicação: web view refused\n"},
        {{ErrorKind::MissingValue, 0, "valor obrigatório ausente: janela \"main\""},
         "Falha na etapa de inicialização da aplicação: valor obrigatório ausente: janela \"main\"\n"},
    };
    for (const Case& c : cases) {
        Harness h;
        std::FILE* err = std::tmpfile();
        ASSERT_NE(err, nullptr);
        const int status = run_application(h.platform(std::unexpected(c.error)), app_context(), err);
        EXPECT_EQ(status, 101) << c.line;
        const std::string text = read_all(err);
        EXPECT_EQ(text, c.line);
        // The platform's report gets the same text, once, without the line end.
        EXPECT_EQ(h.reported, std::vector<std::string>{std::string(c.line, std::strlen(c.line) - 1)}) << c.line;
        std::fclose(err);
    }
}

TEST(Startup, EndsTheProcessWithTheStatusBeforeTheShellIsTakenDown) {
    struct Case {
        const char* what;
        Result<int> outcome;
        int status;
        const char* line;
    };
    const Case cases[] = {
        {"the window closed", 0, 0, ""},
        {"the loop ended with a status", 3, 3, ""},
        {"a failed start-up stage", std::unexpected(Error{ErrorKind::StartupStage, 0, "placement"}), 101,
         "Falha na etapa de inicialização da aplicação: placement\n"},
    };
    for (const Case& c : cases) {
        Harness h;
        std::FILE* err = std::tmpfile();
        ASSERT_NE(err, nullptr);
        std::vector<std::string> ends;  // for each call: status, shells alive, what err holds
        Platform platform = h.platform(c.outcome);
        platform.end_process = [&](int status) {
            ends.push_back(std::to_string(status) + " " + std::to_string(h.seen.shells) + " " + read_all(err));
        };
        // A platform's end_process does not return; this one does, and start-up then
        // returns the same status.
        EXPECT_EQ(run_application(platform, app_context(), err), c.status) << c.what;
        EXPECT_EQ(ends, std::vector<std::string>{std::to_string(c.status) + " 1 " + c.line}) << c.what;
        EXPECT_EQ(h.seen.shells, 0) << c.what;
        std::fclose(err);
    }
}

TEST(AppContext, CompiledInConfiguration) {
    const AppContext& ctx = app_context();
    EXPECT_EQ(ctx.identity.product_name, "tapburn");
    EXPECT_EQ(ctx.identity.version, "1.0.0");
    EXPECT_EQ(ctx.identity.parsed_version, (SemVer{1, 0, 0}));
    EXPECT_EQ(ctx.identity.package_version, "0.1.0");
    ASSERT_EQ(ctx.windows.size(), 1u);
    const WindowConfig& w = ctx.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.title, "tapburn");
    EXPECT_EQ(w.width, 200);
    EXPECT_EQ(w.height, 630);
    EXPECT_FALSE(w.resizable);
    EXPECT_FALSE(w.decorations);
    EXPECT_TRUE(w.transparent);
    EXPECT_FALSE(w.always_on_top);
    EXPECT_FALSE(w.zoom_hotkeys);
    EXPECT_FALSE(ctx.security.content_security_policy.has_value());
}

TEST(SemVer, Parse) {
    EXPECT_EQ(parse_semver("1.0.0"), (SemVer{1, 0, 0}));
    EXPECT_EQ(parse_semver("10.20.30-rc.1+build.5"), (SemVer{10, 20, 30}));
    for (const char* bad : {"", "1", "1.0", "1.0.", "01.0.0", "1.0.0.0", "1.x.0", "-1.0.0", "1.0.0-", "v1.0.0"}) {
        EXPECT_FALSE(parse_semver(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace tapburn
