#pragma once
// The program's entry, platform-free: the order in which start-up builds everything.

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/shell/app_context.hpp"
#include "core/error.hpp"
#include "core/input/input_listener.hpp"
#include "core/shell/shell.hpp"

namespace tapburn {

inline constexpr int EXIT_STARTUP_FAILURE = 101;

// What one operating system provides (see platform.hpp).
struct Platform {
    std::function<void()> prepare_process;  // may be empty
    WatchInput watch_input;
    std::function<std::unique_ptr<Shell>()> create_shell;
    // Shows a fatal start-up message where a person can see it, if standard error is not
    // such a place; called after the line has been written there. May be empty.
    std::function<void(std::string_view)> report_startup_failure;
    // Ends the process with the exit status once the program is done, its lines written,
    // the shell not yet taken down. May be empty: run_application then returns it.
    std::function<void(int)> end_process;
};

// Fatal start-up texts (Portuguese, like every text the user may see).
std::string shell_start_failure_message(std::string_view reason);
std::string startup_stage_failure_message(std::string_view reason);
std::string listener_thread_failure_message(std::string_view reason);

// The line for a shell that ended with `error`: a shell that could not start, or a
// start-up stage of the running shell that failed.
std::string shell_failure_message(const Error& error);

// Start-up in its fixed order: process set-up, record, listener, shell, placement
// (before showing, start-up hook, screen-change hook), state, command, run. Returns
// the exit status: the shell's after its loop ends, 101 (with the message on `err`,
// then handed to the platform's report) if it cannot start or a start-up stage fails.
// Each of them goes to the platform's end_process first, if there is one.
int run_application(const Platform& platform, const AppContext& context, std::FILE* err = stderr);

}  // namespace tapburn
