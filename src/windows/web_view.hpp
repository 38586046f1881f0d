#pragma once
// One WebView2 web view filling one window: created from the runtime's environment,
// serving the page from the asset table on an origin of its own, carrying the host
// bridge's channel, and keeping the page on its origin.

#include <windows.h>

#include <string>
#include <string_view>

#include "core/platform.hpp"
#include "windows/com.hpp"
#include "windows/web_view_runtime.hpp"
#include "windows/webview2.hpp"

namespace tapburn::platform {

// The page's own origin, which never reaches the network: every request to it is
// answered from the asset table. ".localhost" names resolve to this machine.
inline constexpr std::string_view APP_ORIGIN = "https://tapburn.localhost";

// The header block of a served asset: its content type and nothing else.
std::string response_headers(std::string_view content_type);

class WebView {
public:
    // Page calls go to `shell`, drag requests to `window`, whose client area it fills.
    WebView(AppShell& shell, AppWindow& window, HWND parent, const WindowConfig& config);
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    // Asks the runtime for an environment; the rest happens in its callbacks, on this
    // thread's message loop, and a failure there fails the shell's start-up stage. An
    // error here means the request itself was refused.
    Result<void> start(const WebViewRuntime& runtime, const std::wstring& profile);

    void fit_to_parent();
    void focus();
    void close();

private:
    HRESULT on_environment(HRESULT result, wv2::ICoreWebView2Environment* environment);
    HRESULT on_controller(HRESULT result, wv2::ICoreWebView2Controller* controller);
    Result<void> configure();
    HRESULT on_resource_requested(wv2::ICoreWebView2WebResourceRequestedEventArgs* args);
    HRESULT on_message(wv2::ICoreWebView2WebMessageReceivedEventArgs* args);
    HRESULT on_navigation(wv2::ICoreWebView2NavigationStartingEventArgs* args);

    AppShell& shell_;
    AppWindow& window_;
    HWND parent_;
    const WindowConfig& config_;
    ComPtr<wv2::ICoreWebView2Environment> environment_;
    ComPtr<wv2::ICoreWebView2Controller> controller_;
    ComPtr<wv2::ICoreWebView2> web_view_;
};

}  // namespace tapburn::platform
