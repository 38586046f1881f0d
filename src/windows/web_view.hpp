#pragma once
// One WebView2 web view filling one window: created from the runtime's environment,
// serving the page from the asset table on an origin of its own, carrying the host
// bridge's channel, keeping the page on its origin, and bringing the page back when a
// process of the runtime fails.

#include <windows.h>

#include <string>
#include <string_view>

#include "core/page_watch.hpp"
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
    // The pause after a failed process is over: bring the page back.
    void recover();

    // The window timer that calls recover().
    static constexpr UINT_PTR RECOVER_TIMER = 1;

private:
    Result<void> create_environment();
    HRESULT on_environment(HRESULT result, wv2::ICoreWebView2Environment* environment);
    HRESULT on_controller(HRESULT result, wv2::ICoreWebView2Controller* controller);
    Result<void> configure();
    // A step of creating the web view failed: fatal at start-up, retried later after.
    void setup_failed(Error error);
    void process_ended(PageEnd why);
    HRESULT on_process_failed(wv2::ICoreWebView2ProcessFailedEventArgs* args);
    HRESULT on_resource_requested(wv2::ICoreWebView2WebResourceRequestedEventArgs* args);
    HRESULT on_message(wv2::ICoreWebView2WebMessageReceivedEventArgs* args);
    HRESULT on_navigation(wv2::ICoreWebView2NavigationStartingEventArgs* args);

    AppShell& shell_;
    AppWindow& window_;
    HWND parent_;
    const WindowConfig& config_;
    WebViewRuntime runtime_;
    std::wstring profile_;
    PageWatch watch_;
    bool started_ = false;  // the page has been shown once: later failures are recovered
    ComPtr<wv2::ICoreWebView2Environment> environment_;
    ComPtr<wv2::ICoreWebView2Controller> controller_;
    ComPtr<wv2::ICoreWebView2> web_view_;
};

}  // namespace tapburn::platform
