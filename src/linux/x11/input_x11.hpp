#pragma once
// The desktop-wide input hook on X11: the RECORD extension, listening to the device
// events of every client on a data connection of its own.

#include "core/input/input_listener.hpp"

namespace tapburn::platform {

// Records the key, button and motion events of every client and blocks, calling
// `callback` on this thread for each; fails with one of RECORD's codes, 1-6
// (listener_errors.hpp).
Result<void> watch_x11_input(const EventCallback& callback);

}  // namespace tapburn::platform
