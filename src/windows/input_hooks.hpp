#pragma once
// The desktop-wide low-level keyboard and mouse hooks behind platform::watch_input.

#include <windows.h>

#include <cstdio>

#include "core/input/input_listener.hpp"

namespace tapburn::platform {

// The hook procedures: deliver the notification, then always pass it on with
// CallNextHookEx, unchanged.
LRESULT CALLBACK keyboard_hook_proc(int code, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK mouse_hook_proc(int code, WPARAM wparam, LPARAM lparam);

// The procedures' own work: note the time of the call for the hooks' watch, then map an
// HC_ACTION notification with map_win32_hook and hand it to the callback bound on this
// thread; anything else is ignored.
void deliver_keyboard_notification(int code, WPARAM wparam);
void deliver_mouse_notification(int code, WPARAM wparam, LPARAM lparam);

// The callback the procedures call on this thread (the one that installs the hooks,
// which the system runs them on). watch_input binds it; benchmarks bind their own.
void bind_hook_callback(const EventCallback* callback) noexcept;

// watch_input with the line that says counting was restored written to `notices`
// instead of standard error (tests read it there). Besides the hooks, the thread looks
// every HookWatch::CHECK_INTERVAL for input the system saw and the hooks did not, and
// installs them again when HookWatch says so.
Result<void> watch_hooks(const EventCallback& callback, std::FILE* notices);

}  // namespace tapburn::platform
