#pragma once
// The desktop-wide low-level keyboard and mouse hooks behind platform::watch_input.

#include <windows.h>

#include "core/input_listener.hpp"

namespace tapburn::platform {

// The hook procedures: deliver the notification, then always pass it on with
// CallNextHookEx, unchanged.
LRESULT CALLBACK keyboard_hook_proc(int code, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK mouse_hook_proc(int code, WPARAM wparam, LPARAM lparam);

// The procedures' own work: an HC_ACTION notification mapped with map_win32_hook and
// handed to the callback bound on this thread; anything else ignored.
void deliver_keyboard_notification(int code, WPARAM wparam);
void deliver_mouse_notification(int code, WPARAM wparam, LPARAM lparam);

// The callback the procedures call on this thread (the one that installs the hooks,
// which the system runs them on). watch_input binds it; benchmarks bind their own.
void bind_hook_callback(const EventCallback* callback) noexcept;

}  // namespace tapburn::platform
