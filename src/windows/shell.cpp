// The Windows application shell: Win32 windows hosting WebView2, the start-up hook,
// page calls routed to the command handler, and the message loop.

#include <windows.h>
#include <dwmapi.h>

#include <memory>
#include <vector>

#include "core/placement.hpp"
#include "core/platform.hpp"
#include "core/startup.hpp"
#include "windows/proc_address.hpp"
#include "windows/webview_host.hpp"
#include "windows/webview_runtime.hpp"
#include "windows/wide_text.hpp"
#include "windows/window_icon.hpp"

namespace tapburn::windows {

namespace {

constexpr wchar_t WINDOW_CLASS[] = L"tapburn.window";
constexpr wchar_t SHADOW_WINDOW_CLASS[] = L"tapburn.window.shadow";
constexpr UINT RUN_STARTUP_HOOK = WM_APP + 1;
constexpr UINT BASE_DPI = 96;

ShellError system_failure(std::string_view what) {
    return ShellError{std::string(what) + ": " + system_error_text(GetLastError())};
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

UINT dpi_of(HWND hwnd) {
    using GetDpi = UINT(WINAPI*)(HWND);
    static const auto get_dpi = proc_address<GetDpi>(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow");
    if (get_dpi != nullptr) {
        if (const UINT dpi = get_dpi(hwnd); dpi != 0) return dpi;
    }
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : BASE_DPI;
}

class Win32Shell;

// One window of the configuration and its web view.
class Win32Window final : public ShellWindow {
public:
    Win32Window(Win32Shell& shell, const WindowConfig& config) : shell_(shell), config_(config) {}

    std::expected<std::optional<MonitorInfo>, ShellError> current_monitor() override {
        const HMONITOR monitor = MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST);
        if (monitor == nullptr) return std::optional<MonitorInfo>();
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (!GetMonitorInfoW(monitor, &info)) return std::unexpected(system_failure("GetMonitorInfo falhou"));
        const RECT& r = info.rcMonitor;  // full bounds, taskbar included
        return std::optional<MonitorInfo>(MonitorInfo{r.left, r.top, r.right - r.left, r.bottom - r.top});
    }

    std::expected<PhysicalSize, ShellError> inner_size() override {
        RECT client{};
        if (!GetClientRect(hwnd_, &client)) return std::unexpected(system_failure("GetClientRect falhou"));
        return PhysicalSize{client.right - client.left, client.bottom - client.top};
    }

    std::expected<void, ShellError> set_position(PhysicalPosition position) override {
        if (!SetWindowPos(hwnd_, nullptr, position.x, position.y, 0, 0,
                          SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER)) {
            return std::unexpected(system_failure("SetWindowPos falhou"));
        }
        return {};
    }

    const WindowConfig& config() const { return config_; }
    HWND hwnd() const { return hwnd_; }

    std::expected<void, std::string> create(HICON icon);
    void attach(std::unique_ptr<WebViewHost> web_view) { web_view_ = std::move(web_view); }
    WebViewHost* web_view() const { return web_view_.get(); }
    void begin_drag();

    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

private:
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

    Win32Shell& shell_;
    const WindowConfig& config_;
    HWND hwnd_ = nullptr;
    std::unique_ptr<WebViewHost> web_view_;
};

class Win32Shell final : public Shell, public ShellWindows {
public:
    void set_startup_hook(StartupHook hook) override { hook_ = std::move(hook); }
    void manage(std::shared_ptr<SharedStats> state) override { state_ = std::move(state); }
    void set_command_handler(CommandHandler handler) override { handler_ = std::move(handler); }
    std::expected<int, std::string> run(const AppContext& context) override;

    ShellWindow* find_window(std::string_view label) override {
        for (const auto& window : windows_) {
            if (window->config().label == label) return window.get();
        }
        return nullptr;
    }

    CommandResult call(std::string_view command) const {
        if (handler_) {
            if (auto result = handler_(command, state_)) return std::move(*result);
        }
        return CommandResult{false, unknown_command_message(command)};
    }

    void run_startup_hook() {
        if (!hook_) return;
        if (auto done = hook_(*this); !done) exit_fatal(startup_hook_failure_message(done.error()));
    }

    void window_destroyed() {
        if (--open_windows_ == 0) PostQuitMessage(0);
    }

private:
    // The shell's own start-up stage failed: the same fatal path as a failed hook.
    [[noreturn]] static void fail_startup(const std::string& reason) {
        exit_fatal(startup_hook_failure_message(StartupHookError{StartupHookError::Kind::Shell, reason}));
    }

    StartupHook hook_;
    std::shared_ptr<SharedStats> state_;
    CommandHandler handler_;
    std::vector<std::unique_ptr<Win32Window>> windows_;
    int open_windows_ = 0;
};

std::expected<void, std::string> register_window_classes() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &Win32Window::procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Black paints as fully transparent once the window is composited with alpha.
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    window_class.lpszClassName = WINDOW_CLASS;
    if (RegisterClassExW(&window_class) == 0) return std::unexpected(system_error_text(GetLastError()));
    window_class.style = CS_DROPSHADOW;
    window_class.lpszClassName = SHADOW_WINDOW_CLASS;
    if (RegisterClassExW(&window_class) == 0) return std::unexpected(system_error_text(GetLastError()));
    return {};
}

std::expected<void, std::string> Win32Window::create(HICON icon) {
    // Frameless and fixed-size: no caption, no sizing border; the system menu keeps
    // Alt+F4 and the taskbar's close, minimise and maximise.
    DWORD style = WS_POPUP | WS_SYSMENU | WS_CLIPCHILDREN;
    if (config_.decorations) style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    if (config_.decorations && !config_.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME);
    if (config_.minimizable) style |= WS_MINIMIZEBOX;
    if (config_.maximizable) style |= WS_MAXIMIZEBOX;
    DWORD ex_style = config_.taskbar_button ? WS_EX_APPWINDOW : WS_EX_TOOLWINDOW;
    if (config_.always_on_top) ex_style |= WS_EX_TOPMOST;

    const std::wstring title = widen(config_.title);
    hwnd_ = CreateWindowExW(ex_style, config_.shadow ? SHADOW_WINDOW_CLASS : WINDOW_CLASS, title.c_str(), style,
                            CW_USEDEFAULT, CW_USEDEFAULT, config_.width, config_.height, nullptr, nullptr,
                            GetModuleHandleW(nullptr), this);
    if (hwnd_ == nullptr) {
        return std::unexpected("não foi possível criar a janela \"" + std::string(config_.label) +
                               "\": " + system_error_text(GetLastError()));
    }

    // The configured size is in logical pixels: scale it by the monitor's DPI.
    const UINT dpi = dpi_of(hwnd_);
    RECT frame{0, 0, MulDiv(config_.width, static_cast<int>(dpi), BASE_DPI),
               MulDiv(config_.height, static_cast<int>(dpi), BASE_DPI)};
    AdjustWindowRectEx(&frame, style, FALSE, ex_style);
    SetWindowPos(hwnd_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    if (config_.transparent) {
        // An empty blur region: the compositor honours the window's per-pixel alpha.
        DWM_BLURBEHIND blur{};
        blur.dwFlags = DWM_BB_ENABLE | DWM_BB_BLURREGION;
        blur.fEnable = TRUE;
        blur.hRgnBlur = CreateRectRgn(0, 0, -1, -1);
        DwmEnableBlurBehindWindow(hwnd_, &blur);  // not fatal where there is no compositor
        DeleteObject(blur.hRgnBlur);
    }
    if (icon != nullptr) {
        SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
        SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    }
    if (config_.visible) {
        ShowWindow(hwnd_, config_.maximized ? SW_SHOWMAXIMIZED : SW_SHOW);
        if (config_.focused) {
            SetForegroundWindow(hwnd_);
            SetFocus(hwnd_);
        }
    }
    return {};
}

void Win32Window::begin_drag() {
    // Only while the button is still down: a click already released starts nothing.
    const int button = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    if ((GetAsyncKeyState(button) & 0x8000) == 0) return;
    POINT cursor{};
    GetCursorPos(&cursor);
    ReleaseCapture();
    PostMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
}

LRESULT CALLBACK Win32Window::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* window = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        window->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    }
    auto* window = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (window == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
    return window->handle(message, wparam, lparam);
}

LRESULT Win32Window::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case RUN_STARTUP_HOOK:
        shell_.run_startup_hook();
        return 0;
    case WM_SIZE:
        if (web_view_) web_view_->fit_to_parent();
        break;
    case WM_SETFOCUS:
        if (web_view_) web_view_->focus();
        break;
    case WM_DPICHANGED: {
        const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_DESTROY:
        if (web_view_) web_view_->close();
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        shell_.window_destroyed();
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd_, message, wparam, lparam);
}

std::expected<int, std::string> Win32Shell::run(const AppContext& context) {
    request_per_monitor_dpi();  // refused under some systems; the program runs on
    if (const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); FAILED(hr)) {
        return std::unexpected("COM indisponível: " + hresult_text(hr));
    }
    if (auto registered = register_window_classes(); !registered) {
        return std::unexpected("classe de janela não registrada: " + registered.error());
    }

    // No window without a web view to put in it.
    const auto runtime = load_webview_runtime();
    if (!runtime) fail_startup(runtime.error());
    const auto profile = profile_folder(context.identity.identifier);
    if (!profile) fail_startup(profile.error());

    const HICON icon = icon_from_rgba(context.default_icon);
    for (const WindowConfig& config : context.windows) {
        auto window = std::make_unique<Win32Window>(*this, config);
        if (auto created = window->create(icon); !created) fail_startup(created.error());
        ++open_windows_;
        windows_.push_back(std::move(window));
    }
    for (const auto& window : windows_) {
        Win32Window* target = window.get();
        auto web_view = std::make_unique<WebViewHost>(
            target->hwnd(), context, target->config(),
            WebViewHost::Callbacks{
                .call = [this](std::string_view command) { return call(command); },
                .begin_drag = [target] { target->begin_drag(); },
                .fail = [](const std::string& reason) { fail_startup(reason); },
            });
        if (auto started = web_view->start(*runtime, *profile); !started) fail_startup(started.error());
        target->attach(std::move(web_view));
    }

    // The hook runs from the loop, once every window exists.
    if (!windows_.empty()) PostMessageW(windows_.front()->hwnd(), RUN_STARTUP_HOOK, 0, 0);
    else run_startup_hook();

    MSG message;
    BOOL got = 0;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return got == 0 ? static_cast<int>(message.wParam) : 0;
}

}  // namespace

}  // namespace tapburn::windows

namespace tapburn::platform {

std::unique_ptr<Shell> create_shell() { return std::make_unique<windows::Win32Shell>(); }

}  // namespace tapburn::platform
