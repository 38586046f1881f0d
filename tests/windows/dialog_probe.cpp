// Starts a program with or without a standard error, watches for the dialog windows it
// shows, reports them, answers them, and reports how the program ended.
//
//   dialog_probe.exe STDERR ACTION PROGRAM [ARGUMENT...]
//
//   STDERR  "none": the program gets no standard handles at all, as when Explorer, a
//           shortcut or the sign-in starts it; otherwise a file that gets its standard error.
//   ACTION  what to do once its first dialog window has shown: "ok" or "cancel" presses
//           that button of its message boxes; the program is ended when it shows none
//           (or with "end").
//
// Prints, in UTF-8, one line a top-level window of the dialog class ("#32770") that the
// program shows (as it stands 0.5 s after the first appeared), line breaks written \n:
//   message-box title=<caption> text=<message>
//   dialog title=<caption>                      (any other dialog, such as a wizard)
// then "program-windows N": how many of the program's own windows (class tapburn.window*)
// still exist while its dialogs show; or "no dialog" if the program ended without showing one, then "exit <status>".
// Exit status 0 when the program could be started and ended within the time allowed.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr DWORD WAIT_FOR_DIALOG_MS = 30000;
constexpr DWORD WAIT_FOR_EXIT_MS = 30000;
constexpr int MESSAGE_BOX_TEXT_ID = 0xFFFF;  // the static control holding a message box's text

std::string utf8(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The window's text on one line: CR LF and LF written as \n.
std::wstring window_text(HWND hwnd) {
    wchar_t buffer[4096];
    const int n = GetWindowTextW(hwnd, buffer, 4096);
    std::wstring out;
    for (int i = 0; i < n; ++i) {
        if (buffer[i] == L'\r') continue;
        out += buffer[i] == L'\n' ? std::wstring(L"\\n") : std::wstring(1, buffer[i]);
    }
    return out;
}

std::wstring class_name(HWND hwnd) {
    wchar_t buffer[256];
    const int n = GetClassNameW(hwnd, buffer, 256);
    return std::wstring(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

struct Search {
    DWORD process_id;
    std::vector<HWND> found;
};

BOOL CALLBACK collect(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    if (owner == search->process_id && IsWindowVisible(hwnd) && class_name(hwnd) == L"#32770") {
        search->found.push_back(hwnd);
    }
    return TRUE;
}

BOOL CALLBACK count_program_window(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    if (owner == search->process_id && class_name(hwnd).starts_with(L"tapburn.window")) search->found.push_back(hwnd);
    return TRUE;
}

std::vector<HWND> dialogs_of(DWORD process_id) {
    Search search{process_id, {}};
    EnumWindows(&collect, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BOOL CALLBACK find_child_dialog(HWND hwnd, LPARAM param) {
    if (class_name(hwnd) == L"#32770") {
        *reinterpret_cast<bool*>(param) = true;
        return FALSE;
    }
    return TRUE;
}

// A message box: its text in the static control of that id, and no page of its own
// (a wizard's pages are dialogs inside it).
bool is_message_box(HWND dialog) {
    HWND text = GetDlgItem(dialog, MESSAGE_BOX_TEXT_ID);
    if (text == nullptr || class_name(text) != L"Static") return false;
    bool has_page = false;
    EnumChildWindows(dialog, &find_child_dialog, reinterpret_cast<LPARAM>(&has_page));
    return !has_page;
}

std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    for (wchar_t c : argument) {
        if (c == L'"') out += L'\\';
        out += c;
    }
    return out + L"\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc < 4) {
        std::fprintf(stderr, "usage: dialog_probe STDERR ok|cancel|end PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const std::wstring stderr_target = argv[1];
    const std::wstring action = argv[2];
    std::wstring command_line;
    for (int i = 3; i < argc; ++i) command_line += (i > 3 ? L" " : L"") + quoted(argv[i]);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;  // all three left null unless a file is given
    HANDLE err_file = nullptr;
    if (stderr_target != L"none") {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        err_file = CreateFileW(stderr_target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (err_file == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "cannot create %s\n", utf8(stderr_target).c_str());
            return 2;
        }
        startup.hStdError = err_file;
    }
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, err_file != nullptr, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "cannot start %s: error %lu\n", utf8(command_line).c_str(), GetLastError());
        return 2;
    }
    if (err_file != nullptr) CloseHandle(err_file);

    // Wait for the first dialog, or for the program to end without one.
    std::vector<HWND> dialogs;
    for (DWORD waited = 0; waited < WAIT_FOR_DIALOG_MS; waited += 50) {
        dialogs = dialogs_of(process.dwProcessId);
        if (!dialogs.empty() || WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) break;
    }
    if (dialogs.empty()) {
        std::printf("no dialog\n");
        std::fflush(stdout);  // kept if the probe itself is cut off while it waits below
    } else {
        Sleep(500);  // any second window shows up too
        dialogs = dialogs_of(process.dwProcessId);
        for (HWND dialog : dialogs) {
            if (is_message_box(dialog)) {
                std::printf("message-box title=%s text=%s\n", utf8(window_text(dialog)).c_str(),
                            utf8(window_text(GetDlgItem(dialog, MESSAGE_BOX_TEXT_ID))).c_str());
            } else {
                std::printf("dialog title=%s\n", utf8(window_text(dialog)).c_str());
            }
        }
        Search program{process.dwProcessId, {}};
        EnumWindows(&count_program_window, reinterpret_cast<LPARAM>(&program));
        std::printf("program-windows %zu\n", program.found.size());
        std::fflush(stdout);
        bool answered = false;
        if (action == L"ok" || action == L"cancel") {
            const int button = action == L"ok" ? IDOK : IDCANCEL;
            for (HWND dialog : dialogs) {
                if (HWND control = GetDlgItem(dialog, button); control != nullptr && is_message_box(dialog)) {
                    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(control));
                    answered = true;
                }
            }
        }
        if (!answered) TerminateProcess(process.hProcess, 99);
    }

    if (WaitForSingleObject(process.hProcess, WAIT_FOR_EXIT_MS) != WAIT_OBJECT_0) {
        std::printf("still running after %lu ms: ended\n", WAIT_FOR_EXIT_MS);
        TerminateProcess(process.hProcess, 99);
        return 1;
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    std::printf("exit %lu\n", status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
