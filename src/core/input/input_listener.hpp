#pragma once
// The input listener: a detached thread that feeds every event of the global input
// hook into the shared record.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "core/error.hpp"
#include "core/input/listener_errors.hpp"
#include "core/stats/stats.hpp"

namespace tapburn {

// The hook's error as the user reads it: "KeyHookError(5)" / "MouseHookError(5)",
// with its code (listener_errors.hpp).
std::string describe_listener_error(const Error& error);

// "Erro ao escutar eventos: KeyHookError(5)\n".
std::string listener_error_line(const Error& error);

using EventCallback = std::function<void(InputEvent)>;

// Installs the keyboard part, then the pointer part, of the global input hook and
// blocks the calling thread, calling `callback` there for every event. Fails with a
// KeyHook or MouseHook error of listener_errors.hpp if a part cannot listen; succeeds only if its wait ends.
// Each platform has one (platform::watch_input); the core takes it as a parameter so
// that tests can put a fake in its place.
using WatchInput = std::function<Result<void>(const EventCallback&)>;

// Body of the listener thread. Writes the error line to `err` (if any) when the hook
// fails, then returns.
void run_input_listener(std::shared_ptr<SharedStats> stats, const WatchInput& watch, std::FILE* err = stderr);

// Starts the detached listener thread and returns at once.
// Throws std::system_error if the thread cannot be created.
void start_input_listener(std::shared_ptr<SharedStats> stats, WatchInput watch);

}  // namespace tapburn
