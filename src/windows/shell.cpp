// The application shell on Windows: Win32 windows hosting WebView2 web views.
#include <windows.h>

#include "core/shell/platform.hpp"
#include "windows/proc_address.hpp"
#include "windows/shell_native.hpp"
#include "windows/wide_text.hpp"
#include "windows/window.hpp"

namespace tapburn::platform {

namespace {

// The task window's message: run the tasks posted to the loop. Posted to a window, not
// to the thread: the modal loops of a drag, a menu or a message box drop thread messages
// but dispatch a window's.
constexpr UINT RUN_TASKS = WM_APP + 1;
constexpr wchar_t TASK_WINDOW_CLASS[] = L"tapburn.tasks";

void run_tasks(AppShell::Native& native) {
    while (!native.tasks.empty()) {
        auto task = std::move(native.tasks.front());
        native.tasks.pop_front();
        task();
    }
}

LRESULT CALLBACK task_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
    }
    if (message == RUN_TASKS) {
        if (auto* native = reinterpret_cast<AppShell::Native*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
            run_tasks(*native);
        }
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// A message-only window of this thread, for the loop's tasks.
HWND create_task_window(AppShell::Native& native) {
    WNDCLASSEXW task_class{};
    task_class.cbSize = sizeof task_class;
    task_class.lpfnWndProc = &task_procedure;
    task_class.hInstance = GetModuleHandleW(nullptr);
    task_class.lpszClassName = TASK_WINDOW_CLASS;
    RegisterClassExW(&task_class);  // already there when a second shell starts
    return CreateWindowExW(0, TASK_WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                           &native);
}

// Per-monitor DPI awareness where the system grants it; without it the system scales.
void request_per_monitor_dpi() {
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    if (const auto set_context = proc_address<SetContext>(user32, "SetProcessDpiAwarenessContext")) {
        if (set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return;
    }
    if (const HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
        using SetAwareness = HRESULT(WINAPI*)(int);
        if (const auto set_awareness = proc_address<SetAwareness>(shcore, "SetProcessDpiAwareness")) {
            constexpr int PROCESS_PER_MONITOR_DPI_AWARE = 2;
            set_awareness(PROCESS_PER_MONITOR_DPI_AWARE);
        }
    }
}

}  // namespace

AppShell::AppShell() : native_(std::make_unique<Native>()) {}
AppShell::~AppShell() {
    if (native_->task_window != nullptr) DestroyWindow(native_->task_window);
}

std::unique_ptr<Shell> create_shell() { return std::make_unique<AppShell>(); }

Result<void> AppShell::start_impl(const AppContext& context) {
    request_per_monitor_dpi();  // refused under some systems; the program runs on
    if (const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); FAILED(hr)) {
        return fail(ErrorKind::ShellStart, "COM indisponível: " + hresult_text(hr), static_cast<std::uint32_t>(hr));
    }
    if (auto registered = register_window_classes(); !registered) return registered;
    native_->task_window = create_task_window(*native_);
    if (native_->task_window == nullptr) {
        const DWORD code = GetLastError();
        return fail(ErrorKind::ShellStart, "janela de tarefas não criada: " + system_error_text(code), code);
    }

    // No window without a web view to put in it.
    auto runtime = load_webview_runtime();
    if (!runtime) return std::unexpected(std::move(runtime.error()));
    native_->runtime = std::move(*runtime);
    auto profile = profile_folder(context.identity.identifier);
    if (!profile) return std::unexpected(std::move(profile.error()));
    native_->profile = std::move(*profile);
    native_->icon = icon_from_rgba(context.default_icon);
    return {};
}

void AppShell::post_impl(std::function<void()> task) {
    native_->tasks.push_back(std::move(task));
    PostMessageW(native_->task_window, RUN_TASKS, 0, 0);
}

void AppShell::run_loop_impl() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void AppShell::quit_impl() { PostQuitMessage(0); }

}  // namespace tapburn::platform
