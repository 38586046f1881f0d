#pragma once
// What each operating system's folder under src/ implements: the global input hook
// and the application shell. CMake links exactly one implementation.

#include <memory>
#include <optional>

#include "core/input_listener.hpp"
#include "core/shell.hpp"

namespace tapburn::platform {

// Installs the keyboard part, then the mouse part, of the desktop-wide input hook and
// blocks, calling `callback` on this thread for every event; see WatchInput.
std::optional<ListenerError> watch_input(const EventCallback& callback);

// A shell with its default settings; does not touch the display yet.
std::unique_ptr<Shell> create_shell();

}  // namespace tapburn::platform
