#pragma once
// The input listener: a detached thread that feeds every event of the global input
// hook into the shared record.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/stats.hpp"

namespace tapburn {

enum class ListenerErrorKind : std::uint8_t { KeyHook, MouseHook };

// Why the hook could not listen, with the system's error code.
struct ListenerError {
    ListenerErrorKind kind;
    std::uint32_t code;
    friend constexpr bool operator==(const ListenerError&, const ListenerError&) = default;
};

// "KeyHookError(5)" / "MouseHookError(5)".
std::string describe(const ListenerError& error);

// "Erro ao escutar eventos: KeyHookError(5)\n".
std::string listener_error_line(const ListenerError& error);

using EventCallback = std::function<void(InputEvent)>;

// Installs the keyboard hook, then the mouse hook, and blocks the calling thread,
// calling `callback` there for every event. Returns an error if a hook cannot be
// installed; returns nothing only if its wait ends. One implementation per platform.
// The platform's function is `watch_input` (see platform.hpp); the core takes it as
// a parameter so tests can put a fake in its place.
using WatchInput = std::function<std::optional<ListenerError>(const EventCallback&)>;

// Body of the listener thread. Writes the error line to `err` (if any) when the hook
// fails, then returns.
void run_input_listener(std::shared_ptr<SharedStats> stats, const WatchInput& watch,
                        std::FILE* err = stderr);

// Starts the detached listener thread and returns at once.
// Throws std::system_error if the thread cannot be created.
void start_input_listener(std::shared_ptr<SharedStats> stats, WatchInput watch);

}  // namespace tapburn
