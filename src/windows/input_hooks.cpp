#include "windows/input_hooks.hpp"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>

#include "core/input/hook_watch.hpp"
#include "core/input/input_mapping.hpp"
#include "core/shell/platform.hpp"

namespace tapburn::platform {

namespace {

// Low-level hooks run on the thread that installed them, while it waits for messages;
// so do the out-of-context event hooks that follow where input goes.
struct HookThread {
    const EventCallback* callback = nullptr;
    ULONGLONG last_call = 0;  // GetTickCount64 at the last call of either procedure
    HookWatch* watch = nullptr;
    bool secure_desktop = false;       // input goes to a desktop other than this thread's
    bool elevated_foreground = false;  // the foreground window's program is out of reach
};
thread_local HookThread hook_thread;

HookWatch::Millis uptime() noexcept { return HookWatch::Millis(GetTickCount64()); }

struct Hooks {
    HHOOK keyboard = nullptr;
    HHOOK mouse = nullptr;
};

// The keyboard hook first, then the mouse hook, as the program always installs them.
// Fails with the system's own code, kept as it is (listener_errors.hpp).
Result<Hooks> install_hooks() {
    const HINSTANCE module = GetModuleHandleW(nullptr);
    Hooks hooks;
    hooks.keyboard = SetWindowsHookExW(WH_KEYBOARD_LL, &keyboard_hook_proc, module, 0);
    if (hooks.keyboard == nullptr) return std::unexpected(key_hook_error(GetLastError()));
    hooks.mouse = SetWindowsHookExW(WH_MOUSE_LL, &mouse_hook_proc, module, 0);
    if (hooks.mouse == nullptr) {
        const DWORD code = GetLastError();
        // No message was pumped since the keyboard hook went in: it saw nothing.
        UnhookWindowsHookEx(hooks.keyboard);
        return std::unexpected(mouse_hook_error(code));
    }
    return hooks;
}

// A hook the system has dropped is gone already; removing it again fails harmlessly.
void remove_hooks(const Hooks& hooks) {
    UnhookWindowsHookEx(hooks.mouse);
    UnhookWindowsHookEx(hooks.keyboard);
}

std::optional<std::wstring> desktop_name(HDESK desktop) {
    wchar_t name[256];
    DWORD needed = 0;
    if (!GetUserObjectInformationW(desktop, UOI_NAME, name, sizeof name, &needed)) return std::nullopt;
    return std::wstring(name, wcsnlen(name, std::size(name)));
}

// Whether input goes to this thread's desktop. A user's program cannot open the secure
// desktop (lock screen, Ctrl+Alt+Del, elevation prompts), whose input the hooks never see.
bool input_desktop_is_ours() {
    const HDESK input = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
    if (input == nullptr) return false;
    const auto name = desktop_name(input);
    CloseDesktop(input);
    return name && name == desktop_name(GetThreadDesktop(GetCurrentThreadId()));
}

// The integrity level of a process (a SECURITY_MANDATORY_*_RID), if its token can be read.
std::optional<DWORD> integrity_level(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return std::nullopt;
    alignas(TOKEN_MANDATORY_LABEL) unsigned char buffer[128];  // the label and its SID
    DWORD size = 0;
    std::optional<DWORD> level;
    if (GetTokenInformation(token, TokenIntegrityLevel, buffer, sizeof buffer, &size)) {
        TOKEN_MANDATORY_LABEL label;
        std::memcpy(&label, buffer, sizeof label);
        level = *GetSidSubAuthority(label.Label.Sid, *GetSidSubAuthorityCount(label.Label.Sid) - 1u);
    }
    CloseHandle(token);
    return level;
}

// Whether input aimed at `window` is out of the hooks' reach: without UIAccess, no
// low-level hook sees input for a program of a higher integrity level (one run as
// administrator). A program whose level cannot be read is taken for one of those: the
// same user's programs at the same level can always be read.
bool out_of_reach(HWND window) {
    static const std::optional<DWORD> ours = integrity_level(GetCurrentProcess());
    DWORD id = 0;
    if (window == nullptr || !ours || GetWindowThreadProcessId(window, &id) == 0) return false;
    if (id == GetCurrentProcessId()) return false;
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (process == nullptr) return true;
    const std::optional<DWORD> theirs = integrity_level(process);
    CloseHandle(process);
    return !theirs || *theirs > *ours;
}

// A desktop switch or a new foreground window, told by the system as it happens, so that
// nothing runs while nothing changes.
void CALLBACK input_moved(HWINEVENTHOOK, DWORD event, HWND window, LONG, LONG, DWORD, DWORD) {
    HookThread& thread = hook_thread;
    if (thread.watch == nullptr) return;
    if (event == EVENT_SYSTEM_DESKTOPSWITCH) {
        thread.secure_desktop = !input_desktop_is_ours();
    } else {
        thread.elevated_foreground = out_of_reach(window);
    }
    thread.watch->input_within_reach(!thread.secure_desktop && !thread.elevated_foreground, uptime());
}

}  // namespace

void bind_hook_callback(const EventCallback* callback) noexcept { hook_thread.callback = callback; }

void deliver_keyboard_notification(int code, WPARAM wparam) {
    HookThread& thread = hook_thread;
    thread.last_call = GetTickCount64();
    if (const auto event = map_win32_hook(code, static_cast<std::uint32_t>(wparam))) (*thread.callback)(*event);
}

void deliver_mouse_notification(int code, WPARAM wparam, LPARAM lparam) {
    HookThread& thread = hook_thread;
    thread.last_call = GetTickCount64();
    // The mouse record is only valid for HC_ACTION notifications.
    POINT pt{0, 0};
    if (code == HC_ACTION) pt = reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam)->pt;
    if (const auto event = map_win32_hook(code, static_cast<std::uint32_t>(wparam), pt.x, pt.y)) {
        (*thread.callback)(*event);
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

Result<void> watch_hooks(const EventCallback& callback, std::FILE* notices) {
    bind_hook_callback(&callback);
    auto installed = install_hooks();
    if (!installed) {
        bind_hook_callback(nullptr);
        return std::unexpected(std::move(installed.error()));
    }
    Hooks hooks = *installed;

    LASTINPUTINFO last_input{sizeof last_input, 0};
    GetLastInputInfo(&last_input);
    HookWatch watch(uptime(), last_input.dwTime);
    hook_thread.watch = &watch;
    hook_thread.last_call = 0;
    // The program starts on the user's desktop, perhaps behind an elevated window.
    hook_thread.secure_desktop = false;
    hook_thread.elevated_foreground = out_of_reach(GetForegroundWindow());
    if (hook_thread.elevated_foreground) watch.input_within_reach(false, uptime());
    // The look rides on no fast timer: one wake-up every CHECK_INTERVAL, which the
    // system may shift by up to half of it to serve it with other timers.
    constexpr auto interval = static_cast<UINT>(HookWatch::CHECK_INTERVAL.count());
    const UINT_PTR timer = SetCoalescableTimer(nullptr, 0, interval, nullptr, interval / 2);
    // Without these, input on the lock screen or in an elevated window may cost a
    // needless reinstall and line; nothing else.
    const HWINEVENTHOOK switches = SetWinEventHook(EVENT_SYSTEM_DESKTOPSWITCH, EVENT_SYSTEM_DESKTOPSWITCH, nullptr,
                                                   &input_moved, 0, 0, WINEVENT_OUTOFCONTEXT);
    const HWINEVENTHOOK foregrounds = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                                                      &input_moved, 0, 0, WINEVENT_OUTOFCONTEXT);

    Result<void> ended;
    MSG message;
    // The system calls both hooks from inside this wait.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message != WM_TIMER || message.hwnd != nullptr || message.wParam != timer) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
            continue;
        }
        if (!GetLastInputInfo(&last_input)) continue;
        // Read after the last-input time, so that it is never the later of the two.
        const auto action = watch.check(uptime(), last_input.dwTime, HookWatch::Millis(hook_thread.last_call));
        if (action == HookWatch::Action::None) continue;
        remove_hooks(hooks);
        installed = install_hooks();
        if (!installed) {
            ended = std::unexpected(std::move(installed.error()));
            hooks = {};
            break;
        }
        hooks = *installed;
        watch.reinstalled(uptime());
        if (action == HookWatch::Action::Reinstall && notices != nullptr) {
            const std::string_view line = hooks_restored_line();
            std::fwrite(line.data(), 1, line.size(), notices);
            std::fflush(notices);
        }
    }

    if (foregrounds != nullptr) UnhookWinEvent(foregrounds);
    if (switches != nullptr) UnhookWinEvent(switches);
    if (timer != 0) KillTimer(nullptr, timer);
    hook_thread.watch = nullptr;
    if (hooks.keyboard != nullptr) remove_hooks(hooks);
    bind_hook_callback(nullptr);
    return ended;
}

Result<void> watch_input(const EventCallback& callback) { return watch_hooks(callback, stderr); }

}  // namespace tapburn::platform
