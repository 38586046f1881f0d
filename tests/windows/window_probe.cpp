// Finds tapburn's window from another process once the start-up hook has placed it,
// checks its place and look, and closes it. (Its icon is checked in-process by
// shell_tests: Wine answers WM_GETICON from another process with an error.)
//
//   window_probe.exe X Y WIDTH HEIGHT     exit status 0 when every check holds
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) ++failures;
}

HWND find_tapburn(DWORD limit_ms) {
    for (DWORD waited = 0; waited < limit_ms; waited += 50) {
        if (HWND hwnd = FindWindowW(nullptr, L"tapburn")) return hwnd;
        Sleep(50);
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: window_probe X Y WIDTH HEIGHT\n");
        return 2;
    }
    const LONG x = std::atol(argv[1]), y = std::atol(argv[2]);
    const LONG width = std::atol(argv[3]), height = std::atol(argv[4]);

    HWND hwnd = find_tapburn(30000);
    check(hwnd != nullptr, "a top-level window titled \"tapburn\" exists");
    if (hwnd == nullptr) return 1;

    // The window exists before it is shown, and the start-up hook moves it from the
    // message loop: wait for it to be shown, in front, where it lands.
    RECT rect{};
    for (int i = 0; i < 200; ++i) {
        GetWindowRect(hwnd, &rect);
        if (rect.left == x && rect.top == y && IsWindowVisible(hwnd) && GetForegroundWindow() == hwnd) break;
        Sleep(50);
    }
    std::printf("     window at (%ld, %ld), %ld x %ld\n", rect.left, rect.top, rect.right - rect.left,
                rect.bottom - rect.top);
    check(rect.left == x && rect.top == y, "placed at the expected position");
    check(rect.right - rect.left == width && rect.bottom - rect.top == height, "outer size as configured");
    RECT client{};
    GetClientRect(hwnd, &client);
    check(client.right == width && client.bottom == height, "the content area is the whole window");

    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    const LONG_PTR ex_style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    check((style & WS_CAPTION) == 0 && (style & WS_BORDER) == 0, "no caption or frame");
    check((style & WS_THICKFRAME) == 0, "no resize border");
    check((style & WS_MINIMIZEBOX) != 0 && (style & WS_MAXIMIZEBOX) != 0 && (style & WS_SYSMENU) != 0,
          "minimisable, maximisable, closable");
    check(IsWindowVisible(hwnd) != FALSE, "shown");
    check((ex_style & WS_EX_TOPMOST) == 0, "not topmost");
    check(
        (ex_style & WS_EX_APPWINDOW) != 0 && (ex_style & WS_EX_TOOLWINDOW) == 0 && GetWindow(hwnd, GW_OWNER) == nullptr,
        "has a taskbar button");
    check((GetClassLongPtrW(hwnd, GCL_STYLE) & CS_DROPSHADOW) != 0, "drop shadow");
    check(GetForegroundWindow() == hwnd, "focused (foreground)");

    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    return failures == 0 ? 0 : 1;
}
