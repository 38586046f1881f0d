#pragma once
// The program's entry, platform-free: the order in which start-up builds everything.

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/app_context.hpp"
#include "core/input_listener.hpp"
#include "core/shell.hpp"

namespace tapburn {

inline constexpr int EXIT_STARTUP_FAILURE = 101;

// What one operating system provides.
struct Platform {
    WatchInput watch_input;
    std::function<std::unique_ptr<Shell>()> create_shell;
};

// Fatal start-up texts (Portuguese, like every text the user may see).
std::string shell_start_failure_message(std::string_view reason);
std::string startup_hook_failure_message(const StartupHookError& error);
std::string listener_thread_failure_message(std::string_view reason);

// Writes `message` and a line feed to stderr and ends the process with status 101
// at once, without running destructors under the feet of the listener thread.
[[noreturn]] void exit_fatal(std::string_view message);

// Start-up in its fixed order: record, listener, shell, hook, state, command, run.
// Returns the exit status: the shell's after its loop ends, 101 if it cannot start.
int run_application(const Platform& platform, const AppContext& context, std::FILE* err = stderr);

}  // namespace tapburn
