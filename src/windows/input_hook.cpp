// The core's message constants share their names with <windows.h>'s macros: the core
// header goes first, before the macros exist.
#include "core/input_mapping.hpp"
#include "core/platform.hpp"

#include "windows/input_hook.hpp"

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>

namespace tapburn::windows {

namespace {
// The program's lines on standard error (the listener's, the fatal start-up messages)
// end in a bare line feed, as written, rather than the C runtime's text-mode CR LF. Set
// before main, so before the listener thread can write.
const int stderr_binary = _setmode(_fileno(stderr), _O_BINARY);

// Low-level hooks run on the thread that installed them, while it waits for messages.
thread_local const EventCallback* bound_callback = nullptr;
}  // namespace

void bind_hook_callback(const EventCallback* callback) noexcept { bound_callback = callback; }

void deliver_keyboard_notification(int code, WPARAM wparam) {
    if (const auto event = map_win32_hook(code, static_cast<std::uint32_t>(wparam))) (*bound_callback)(*event);
}

void deliver_mouse_notification(int code, WPARAM wparam, LPARAM lparam) {
    // The mouse record is only valid for HC_ACTION notifications.
    POINT pt{0, 0};
    if (code == HC_ACTION) pt = reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam)->pt;
    if (const auto event = map_win32_hook(code, static_cast<std::uint32_t>(wparam), pt.x, pt.y)) {
        (*bound_callback)(*event);
    }
}

LRESULT CALLBACK keyboard_hook_proc(int code, WPARAM wparam, LPARAM lparam) {
    deliver_keyboard_notification(code, wparam);
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK mouse_hook_proc(int code, WPARAM wparam, LPARAM lparam) {
    deliver_mouse_notification(code, wparam, lparam);
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace tapburn::windows

namespace tapburn::platform {

std::optional<ListenerError> watch_input(const EventCallback& callback) {
    windows::bind_hook_callback(&callback);
    const HINSTANCE module = GetModuleHandleW(nullptr);

    HHOOK keyboard = SetWindowsHookExW(WH_KEYBOARD_LL, &windows::keyboard_hook_proc, module, 0);
    if (keyboard == nullptr) {
        const DWORD code = GetLastError();
        windows::bind_hook_callback(nullptr);
        return ListenerError{ListenerErrorKind::KeyHook, code};
    }
    HHOOK mouse = SetWindowsHookExW(WH_MOUSE_LL, &windows::mouse_hook_proc, module, 0);
    if (mouse == nullptr) {
        const DWORD code = GetLastError();
        // No message was pumped since the keyboard hook went in: it saw nothing.
        UnhookWindowsHookEx(keyboard);
        windows::bind_hook_callback(nullptr);
        return ListenerError{ListenerErrorKind::MouseHook, code};
    }

    // The system calls both hooks from inside this wait.
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    UnhookWindowsHookEx(mouse);
    UnhookWindowsHookEx(keyboard);
    windows::bind_hook_callback(nullptr);
    return std::nullopt;
}

}  // namespace tapburn::platform
