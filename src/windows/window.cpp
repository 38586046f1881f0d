// One Win32 window of the configuration, holding its web view: its look, its place on
// the desktop and moving it with the pointer.
#include "windows/window.hpp"

#include <dwmapi.h>

#include <string>
#include <utility>
#include <vector>

#include "core/shell/platform.hpp"
#include "windows/proc_address.hpp"
#include "windows/shell_native.hpp"
#include "windows/web_view.hpp"
#include "windows/wide_text.hpp"

namespace tapburn::platform {

struct AppWindow::Native {
    AppShell& shell;
    const WindowConfig& config;
    AppWindow& window;
    HWND hwnd = nullptr;
    std::unique_ptr<WebView> web_view;
    bool dragging = false;  // a drag request posted, or its move loop running
    bool minimised = false;

    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
};

namespace {

constexpr wchar_t WINDOW_CLASS[] = L"tapburn.window";
constexpr wchar_t SHADOW_WINDOW_CLASS[] = L"tapburn.window.shadow";
constexpr UINT BASE_DPI = 96;

// A change of the displays comes as several messages (and the system moves windows off
// a monitor that went): it is handled once they have settled, by this timer.
constexpr UINT_PTR SCREEN_TIMER = 2;
static_assert(SCREEN_TIMER != WebView::RECOVER_TIMER && SCREEN_TIMER != WebView::WATCH_TIMER);

void screen_changing(const AppWindow::Native& native) {
    SetTimer(native.hwnd, SCREEN_TIMER, SCREEN_CHANGE_SETTLE_MS, nullptr);  // re-armed by each message
}

Error system_failure(std::string_view what) {
    const DWORD code = GetLastError();
    return Error{ErrorKind::StartupStage, code, std::string(what) + ": " + system_error_text(code)};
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

}  // namespace

Result<void> register_window_classes() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &AppWindow::Native::procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Black paints as fully transparent once the window is composited with alpha.
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    window_class.lpszClassName = WINDOW_CLASS;
    const auto refused = [] {
        const DWORD code = GetLastError();
        return fail(ErrorKind::ShellStart, "classe de janela não registrada: " + system_error_text(code), code);
    };
    if (RegisterClassExW(&window_class) == 0) return refused();
    window_class.style = CS_DROPSHADOW;
    window_class.lpszClassName = SHADOW_WINDOW_CLASS;
    if (RegisterClassExW(&window_class) == 0) return refused();
    return {};
}

AppWindow::AppWindow(AppShell& shell, const WindowConfig& config)
    : native_(std::make_unique<Native>(Native{shell, config, *this, nullptr, nullptr})) {}

AppWindow::~AppWindow() {
    // The window may outlive the program's use of it (a failed start-up, whose message
    // box then pumps its messages): it goes first, cut off from the state freed here.
    Native& n = *native_;
    if (n.web_view) n.web_view->close();
    if (const HWND hwnd = std::exchange(n.hwnd, nullptr); hwnd != nullptr) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        DestroyWindow(hwnd);
    }
}

Result<void> AppWindow::open() {
    Native& n = *native_;
    const WindowConfig& config = n.config;
    // Frameless and fixed-size: no caption, no sizing border; the system menu keeps
    // Alt+F4 and the taskbar's close, minimise and maximise.
    DWORD style = WS_POPUP | WS_SYSMENU | WS_CLIPCHILDREN;
    if (config.decorations) style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    if (config.decorations && !config.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME);
    if (config.minimizable) style |= WS_MINIMIZEBOX;
    if (config.maximizable) style |= WS_MAXIMIZEBOX;
    DWORD ex_style = config.taskbar_button ? WS_EX_APPWINDOW : WS_EX_TOOLWINDOW;
    if (config.always_on_top) ex_style |= WS_EX_TOPMOST;

    const std::wstring title = widen(config.title);
    const HWND hwnd = CreateWindowExW(ex_style, config.shadow ? SHADOW_WINDOW_CLASS : WINDOW_CLASS, title.c_str(),
                                      style, CW_USEDEFAULT, CW_USEDEFAULT, config.width, config.height, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), &n);
    if (hwnd == nullptr) {
        return std::unexpected(system_failure("não foi possível criar a janela \"" + std::string(config.label) + "\""));
    }

    // The configured size is in logical pixels: scale it by the monitor's DPI.
    const UINT dpi = dpi_of(hwnd);
    RECT frame{0, 0, MulDiv(config.width, static_cast<int>(dpi), BASE_DPI),
               MulDiv(config.height, static_cast<int>(dpi), BASE_DPI)};
    AdjustWindowRectEx(&frame, style, FALSE, ex_style);
    SetWindowPos(hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    if (config.transparent) {
        // An empty blur region: the compositor honours the window's per-pixel alpha.
        DWM_BLURBEHIND blur{};
        blur.dwFlags = DWM_BB_ENABLE | DWM_BB_BLURREGION;
        blur.fEnable = TRUE;
        blur.hRgnBlur = CreateRectRgn(0, 0, -1, -1);
        DwmEnableBlurBehindWindow(hwnd, &blur);  // not fatal where there is no compositor
        DeleteObject(blur.hRgnBlur);
    }
    const AppShell::Native& shell = n.shell.native();
    if (const HICON icon = shell.icon; icon != nullptr) {
        SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
        SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    }
    n.web_view = std::make_unique<WebView>(n.shell, *this, hwnd, config);
    n.web_view->set_dpi(dpi);
    return n.web_view->start(*shell.runtime, shell.profile);
}

void AppWindow::show() {
    const Native& n = *native_;
    if (n.hwnd == nullptr || !n.config.visible) return;
    ShowWindow(n.hwnd, n.config.maximized ? SW_SHOWMAXIMIZED : SW_SHOW);
    if (n.config.focused) {
        SetForegroundWindow(n.hwnd);
        SetFocus(n.hwnd);
    }
}

void AppWindow::begin_drag() {
    // Only while the button is still down: a click already released starts nothing.
    const int button = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    if ((GetAsyncKeyState(button) & 0x8000) == 0) return;
    // One drag at a time: each posted press would start a move loop inside the one
    // running, and those left over would outlast the release.
    if (native_->dragging) return;
    POINT cursor{};
    GetCursorPos(&cursor);
    ReleaseCapture();
    if (PostMessageW(native_->hwnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y))) {
        native_->dragging = true;
    }
}

Result<std::optional<MonitorInfo>> AppWindow::current_monitor() {
    const HMONITOR monitor = MonitorFromWindow(native_->hwnd, MONITOR_DEFAULTTONEAREST);
    if (monitor == nullptr) return std::optional<MonitorInfo>();
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) return std::unexpected(system_failure("GetMonitorInfo falhou"));
    const RECT& r = info.rcMonitor;  // full bounds, taskbar included
    return std::optional<MonitorInfo>(MonitorInfo{r.left, r.top, r.right - r.left, r.bottom - r.top});
}

Result<PhysicalSize> AppWindow::inner_size() {
    RECT client{};
    if (!GetClientRect(native_->hwnd, &client)) return std::unexpected(system_failure("GetClientRect falhou"));
    return PhysicalSize{client.right - client.left, client.bottom - client.top};
}

Result<std::optional<PhysicalRect>> AppWindow::outer_rect() {
    // A minimised window sits far off the desktop (-32000, -32000): it has no place to
    // judge until it is restored.
    if (IsIconic(native_->hwnd)) return std::optional<PhysicalRect>();
    RECT r{};
    if (!GetWindowRect(native_->hwnd, &r)) return std::unexpected(system_failure("GetWindowRect falhou"));
    return std::optional<PhysicalRect>(PhysicalRect{r.left, r.top, r.right - r.left, r.bottom - r.top});
}

Result<std::vector<MonitorInfo>> AppWindow::monitors() {
    std::vector<MonitorInfo> found;
    const auto add = [](HMONITOR, HDC, LPRECT r, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<MonitorInfo>*>(data)->push_back(
            MonitorInfo{r->left, r->top, r->right - r->left, r->bottom - r->top});
        return TRUE;
    };
    if (!EnumDisplayMonitors(nullptr, nullptr, add, reinterpret_cast<LPARAM>(&found))) {
        return std::unexpected(system_failure("EnumDisplayMonitors falhou"));
    }
    return found;
}

Result<void> AppWindow::set_position(PhysicalPosition position) {
    if (!SetWindowPos(native_->hwnd, nullptr, position.x, position.y, 0, 0,
                      SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER)) {
        return std::unexpected(system_failure("SetWindowPos falhou"));
    }
    return {};
}

LRESULT CALLBACK AppWindow::Native::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* native = static_cast<Native*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        native->hwnd = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(native));
    }
    auto* native = reinterpret_cast<Native*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (native == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
    switch (message) {
    case WM_SIZE:
        if (native->web_view) {
            native->web_view->set_minimised(wparam == SIZE_MINIMIZED);
            native->web_view->fit_to_parent();
        }
        // Restored from the taskbar: the displays may have changed while it was minimised.
        if (wparam == SIZE_MINIMIZED) {
            native->minimised = true;
        } else if (native->minimised) {
            native->minimised = false;
            screen_changing(*native);
        }
        break;
    case WM_MOVE:
        if (native->web_view) native->web_view->parent_moved();
        break;
    case WM_DISPLAYCHANGE:  // a resolution changed, a monitor came or went
        screen_changing(*native);
        break;
    case WM_SETTINGCHANGE:  // a work area changed: the taskbar moved, monitors were rearranged
        if (wparam == SPI_SETWORKAREA) screen_changing(*native);
        break;
    case WM_SETFOCUS:
        if (native->web_view) native->web_view->focus();
        break;
    case WM_TIMER:
        if (wparam == WebView::RECOVER_TIMER && native->web_view) {
            native->web_view->recover();
            return 0;
        }
        if (wparam == WebView::WATCH_TIMER && native->web_view) {
            native->web_view->check_page();
            return 0;
        }
        if (wparam == SCREEN_TIMER) {
            KillTimer(hwnd, SCREEN_TIMER);
            native->shell.screen_changed();
            return 0;
        }
        break;
    case WM_NCLBUTTONDOWN:
        if (wparam == HTCAPTION) {
            // The system's move loop runs in here, until the button is let go.
            const LRESULT result = DefWindowProcW(hwnd, message, wparam, lparam);
            native->dragging = false;
            return result;
        }
        break;
    // The panel is no caption: no maximise on a double click, no system menu on a right
    // click, wherever the system would take a point of it for one.
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONUP:
        if (wparam == HTCAPTION) return 0;
        break;
    case WM_DPICHANGED: {
        if (native->web_view) native->web_view->set_dpi(HIWORD(wparam));
        const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        // At its new size the window may reach past its monitor.
        screen_changing(*native);
        return 0;
    }
    case WM_DESTROY:
        if (native->web_view) native->web_view->close();
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        native->hwnd = nullptr;
        native->shell.window_closed(native->window);
        return 0;
    default: break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

HICON icon_from_rgba(const RawIcon& raw) {
    if (raw.width <= 0 || raw.height <= 0 ||
        raw.rgba.size() != static_cast<std::size_t>(raw.width) * static_cast<std::size_t>(raw.height) * 4) {
        return nullptr;
    }
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = raw.width;
    header.bV5Height = -raw.height;  // rows from the top
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    const HDC screen = GetDC(nullptr);
    HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (color == nullptr) return nullptr;
    auto* out = static_cast<unsigned char*>(bits);
    for (std::size_t i = 0; i < raw.rgba.size(); i += 4) {  // RGBA -> BGRA
        out[i + 0] = raw.rgba[i + 2];
        out[i + 1] = raw.rgba[i + 1];
        out[i + 2] = raw.rgba[i + 0];
        out[i + 3] = raw.rgba[i + 3];
    }
    HBITMAP mask = CreateBitmap(raw.width, raw.height, 1, 1, nullptr);
    ICONINFO info{TRUE, 0, 0, mask, color};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(color);
    return icon;
}

}  // namespace tapburn::platform
