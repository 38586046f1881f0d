#include "windows/input_hooks.hpp"

#include <cstdint>

#include "core/input_mapping.hpp"
#include "core/platform.hpp"

namespace tapburn::platform {

namespace {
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

Result<void> watch_input(const EventCallback& callback) {
    bind_hook_callback(&callback);
    const HINSTANCE module = GetModuleHandleW(nullptr);

    HHOOK keyboard = SetWindowsHookExW(WH_KEYBOARD_LL, &keyboard_hook_proc, module, 0);
    if (keyboard == nullptr) {
        const DWORD code = GetLastError();
        bind_hook_callback(nullptr);
        return std::unexpected(key_hook_error(code));
    }
    HHOOK mouse = SetWindowsHookExW(WH_MOUSE_LL, &mouse_hook_proc, module, 0);
    if (mouse == nullptr) {
        const DWORD code = GetLastError();
        // No message was pumped since the keyboard hook went in: it saw nothing.
        UnhookWindowsHookEx(keyboard);
        bind_hook_callback(nullptr);
        return std::unexpected(mouse_hook_error(code));
    }

    // The system calls both hooks from inside this wait.
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    UnhookWindowsHookEx(mouse);
    UnhookWindowsHookEx(keyboard);
    bind_hook_callback(nullptr);
    return {};
}

}  // namespace tapburn::platform
