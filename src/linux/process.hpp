#pragma once
// Process-wide set-up of the Linux program, made before any thread starts.

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/input/libinput_mapping.hpp"

namespace tapburn::platform {

// The value of an environment variable as the process has it, or nothing when unset.
inline std::optional<std::string_view> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string_view{value};
}

// Whether Xlib's thread support could be switched on. The input listener and GTK then
// use their own connections from two threads; without it the listener cannot run.
bool xlib_threads_ready() noexcept;

// Where this process reads input: the session's source (session_input_source), as the
// environment said when the process started.
LinuxInputSource process_input_source() noexcept;

// WAYLAND_DISPLAY as the session set it when the process started ("" if it did not),
// before the process took it out of its environment.
const std::string& process_wayland_display() noexcept;

}  // namespace tapburn::platform
