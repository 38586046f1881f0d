// Starts tapburn, changes the display under its window and checks where the window goes,
// then sets the display back and closes the window. Run in a Wine virtual desktop
// (explorer /desktop=NAME,1920x1080), whose size ChangeDisplaySettingsEx changes (Xvfb
// itself has one fixed mode); the program starts in the same desktop.
//
//   display_probe.exe PROGRAM REPORT
//
// writes a line per check to the file REPORT, then "display probe: all checks hold" when
// every check holds (and the program ended with status 0); its exit status says the same.
// (A program that explorer starts in a desktop has no standard output of the caller's.)
#include <windows.h>

#include <cstdio>

namespace {

int failures = 0;
std::FILE* report = stdout;

void say(const char* format, auto... values) {
    std::fprintf(report, format, values...);
    std::fflush(report);
}

void check(bool ok, const char* what) {
    say("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) ++failures;
}

POINT place_of(HWND hwnd) {
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    return {rect.left, rect.top};
}

// Waits up to 5 s for the window's top-left corner at (x, y).
bool lands_at(HWND hwnd, LONG x, LONG y) {
    for (int i = 0; i < 100; ++i) {
        const POINT p = place_of(hwnd);
        if (p.x == x && p.y == y) return true;
        Sleep(50);
    }
    const POINT p = place_of(hwnd);
    say("     the window is at (%ld, %ld), expected (%ld, %ld)\n", p.x, p.y, x, y);
    return false;
}

// The window stays at (x, y) for 1.5 s: six times the time a change takes to settle.
bool stays_at(HWND hwnd, LONG x, LONG y) {
    Sleep(1500);
    const POINT p = place_of(hwnd);
    if (p.x == x && p.y == y) return true;
    say("     the window moved to (%ld, %ld), expected it to stay at (%ld, %ld)\n", p.x, p.y, x, y);
    return false;
}

bool set_display(DWORD width, DWORD height) {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    mode.dmPelsWidth = width;
    mode.dmPelsHeight = height;
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    const LONG result = ChangeDisplaySettingsExW(nullptr, &mode, nullptr, CDS_FULLSCREEN, nullptr);
    if (result != DISP_CHANGE_SUCCESSFUL) say("     ChangeDisplaySettingsEx %lux%lu: %ld\n", width, height, result);
    return result == DISP_CHANGE_SUCCESSFUL && GetSystemMetrics(SM_CXSCREEN) == static_cast<int>(width);
}

// Moves the window as a user's drag would: from outside the program.
void drag_to(HWND hwnd, int x, int y) {
    SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: display_probe PROGRAM REPORT\n");
        return 2;
    }
    report = _wfopen(argv[2], L"wb");  // lines end in \n alone, for grep
    if (report == nullptr) return 2;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION program{};
    if (!CreateProcessW(argv[1], nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &program)) {
        say("FAIL the program did not start: error %lu\n", GetLastError());
        return 1;
    }
    HWND hwnd = nullptr;
    for (int waited = 0; waited < 30000 && hwnd == nullptr; waited += 50) {
        hwnd = FindWindowW(nullptr, L"tapburn");
        if (hwnd == nullptr) Sleep(50);
    }
    check(hwnd != nullptr, "a top-level window titled \"tapburn\" exists");
    if (hwnd == nullptr) {
        TerminateProcess(program.hProcess, 1);
        return 1;
    }
    check(lands_at(hwnd, 1670, 50), "placed at (1670, 50) on 1920x1080");

    check(set_display(1280, 800), "display changed to 1280x800");
    check(lands_at(hwnd, 1030, 50), "off the screen: back at its corner (1030, 50)");
    check(set_display(1920, 1080), "display changed to 1920x1080");
    check(stays_at(hwnd, 1030, 50), "grown, in view: stays at (1030, 50)");

    drag_to(hwnd, 100, 100);
    check(set_display(1024, 768), "display changed to 1024x768");
    check(stays_at(hwnd, 100, 100), "moved by the user and still in view: stays at (100, 100)");
    drag_to(hwnd, 900, 100);
    check(stays_at(hwnd, 900, 100), "a move alone changes nothing");
    check(set_display(800, 600), "display changed to 800x600");
    check(lands_at(hwnd, 550, 50), "moved by the user, now partly out of view: at the corner (550, 50)");

    // Minimised while the display changes: looked at again once restored.
    check(set_display(1920, 1080), "display changed to 1920x1080");
    drag_to(hwnd, 1670, 50);
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    check(IsIconic(hwnd) != FALSE, "minimised");
    check(set_display(1280, 800), "display changed to 1280x800");
    Sleep(1000);
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    check(IsIconic(hwnd) == FALSE, "restored");
    check(lands_at(hwnd, 1030, 50), "restored off the screen: back at its corner (1030, 50)");

    set_display(1920, 1080);
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    DWORD status = 1;
    if (WaitForSingleObject(program.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(program.hProcess, 1);
    GetExitCodeProcess(program.hProcess, &status);
    check(status == 0, "closing the window ended the program with status 0");
    say("display probe: %s\n", failures == 0 ? "all checks hold" : "some checks failed");
    return failures == 0 ? 0 : 1;
}
