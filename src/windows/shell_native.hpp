#pragma once
// The Win32 shell's own state (shell.cpp), which its windows read when they open.

#include <windows.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "core/shell/platform.hpp"
#include "windows/web_view_runtime.hpp"

namespace tapburn::platform {

struct AppShell::Native {
    std::optional<WebViewRuntime> runtime;    // located once the shell starts
    std::wstring profile;                     // the browser profile's folder
    HICON icon = nullptr;                     // the default window icon
    std::deque<std::function<void()>> tasks;  // posted to the loop
    HWND task_window = nullptr;               // receives the message that runs them
};

}  // namespace tapburn::platform
