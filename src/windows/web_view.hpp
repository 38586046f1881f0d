#pragma once
// One WebView2 web view filling one window: created from the runtime's environment,
// serving the page from the asset table on an origin of its own, carrying the host
// bridge's channel, keeping the page on its origin, and bringing the page back when a
// process of the runtime fails.

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/shell/page_watch.hpp"
#include "core/shell/platform.hpp"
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
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    // Asks the runtime for an environment; the rest happens in its callbacks, on this
    // thread's message loop, and a failure there fails the shell's start-up stage. An
    // error here means the request itself was refused.
    Result<void> start(const WebViewRuntime& runtime, const std::wstring& profile);

    void fit_to_parent();
    // The window moved: the runtime places its popups (and its input) from the parent's place.
    void parent_moved();
    // Minimised, the window gets no paint and its page is throttled: the view is hidden
    // and the page's silence means nothing until it is restored.
    void set_minimised(bool minimised);
    // The monitor's DPI, at creation and at each change: the page's scale follows it
    // and nothing else.
    void set_dpi(UINT dpi);
    void focus();
    // Ends everything the view holds; the runtime's later callbacks find nothing to do.
    void close();
    // The pause after a failed process is over: bring the page back.
    void recover();
    // Once a second: a page that stopped calling is brought back in a new controller.
    void check_page();

    // The window timers that call recover() and check_page().
    static constexpr UINT_PTR RECOVER_TIMER = 1;
    static constexpr UINT_PTR WATCH_TIMER = 3;

private:
    Result<void> create_environment();
    void create_controller();
    // Closes the controller and its view, the environment kept.
    void close_controller();
    HRESULT on_environment(HRESULT result, wv2::ICoreWebView2Environment* environment);
    HRESULT on_controller(HRESULT result, wv2::ICoreWebView2Controller* controller);
    Result<void> configure();
    void on_script_added(HRESULT result);
    Result<void> navigate();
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
    bool minimised_ = false;
    UINT dpi_ = 96;
    // Shared with every handler given to the runtime: false once what the handler would
    // act on is gone (closed, or replaced by a new controller or environment).
    std::shared_ptr<bool> live_ = std::make_shared<bool>(true);
    ComPtr<wv2::ICoreWebView2Environment> environment_;
    ComPtr<wv2::ICoreWebView2Controller> controller_;
    ComPtr<wv2::ICoreWebView2> web_view_;
};

}  // namespace tapburn::platform
