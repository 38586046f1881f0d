#pragma once
// One WebView2 web view filling one window: created from the runtime's environment,
// serving the page from the asset table, carrying the host bridge, and keeping the
// page on its own origin.

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_context.hpp"
#include "core/stats_command.hpp"
#include "windows/com.hpp"
#include "windows/webview2.hpp"
#include "windows/webview_runtime.hpp"

namespace tapburn::windows {

class WebViewHost {
public:
    struct Callbacks {
        // Serves one page call; always gives a reply or a rejection.
        std::function<CommandResult(std::string_view command)> call;
        // The page asks to move the window with the pointer (no native drag regions).
        std::function<void()> begin_drag;
        // The web view cannot be created; the text says why. Does not return.
        std::function<void(const std::string& reason)> fail;
    };

    WebViewHost(HWND parent, const AppContext& context, const WindowConfig& config, Callbacks callbacks);
    WebViewHost(const WebViewHost&) = delete;
    WebViewHost& operator=(const WebViewHost&) = delete;

    // Asks the runtime for an environment; the rest happens in its callbacks, on this
    // thread's message loop. An error means the request itself was refused.
    std::expected<void, std::string> start(const WebViewRuntime& runtime, const std::wstring& profile);

    void fit_to_parent();
    void focus();
    void close();

private:
    HRESULT on_environment(HRESULT result, wv2::ICoreWebView2Environment* environment);
    HRESULT on_controller(HRESULT result, wv2::ICoreWebView2Controller* controller);
    std::optional<std::string> configure();
    HRESULT on_resource_requested(wv2::ICoreWebView2WebResourceRequestedEventArgs* args);
    HRESULT on_message(wv2::ICoreWebView2WebMessageReceivedEventArgs* args);
    HRESULT on_navigation(wv2::ICoreWebView2NavigationStartingEventArgs* args);

    HWND parent_;
    const AppContext& context_;
    const WindowConfig& config_;
    Callbacks callbacks_;
    ComPtr<wv2::ICoreWebView2Environment> environment_;
    ComPtr<wv2::ICoreWebView2Controller> controller_;
    ComPtr<wv2::ICoreWebView2> web_view_;
};

}  // namespace tapburn::windows
