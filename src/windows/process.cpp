#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "core/shell/platform.hpp"
#include "windows/wide_text.hpp"

namespace tapburn::platform {

void prepare_process() {
    // The program's lines on standard error (the listener's, the fatal start-up
    // messages) end in a bare line feed, as written, rather than the C runtime's
    // text-mode CR LF.
    _setmode(_fileno(stderr), _O_BINARY);
}

void end_process(int) {
    // Nothing here: start-up returns the status, the shell is taken down (its web views
    // closed as the runtime expects) and WinMain's return ends the process.
}

void report_startup_failure(std::string_view message) {
    // Started from Explorer, a shortcut or at sign-in, the program has no standard error
    // and the line went nowhere: the same text goes into a message box. Started with a
    // standard error (a console, a redirection), the line is all.
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err != nullptr && err != INVALID_HANDLE_VALUE) return;
    MessageBoxW(nullptr, widen(message).c_str(), L"tapburn", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace tapburn::platform
