#pragma once
// One WebKitGTK web view showing the page: its browser profile, the page served from the
// asset table on an origin of its own, the navigation policy that keeps it there, and
// the host bridge's channels.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string_view>

#include "core/platform.hpp"

namespace tapburn::platform {

// The page's own origin: a custom URI scheme whose every request is answered from
// the asset table.
inline constexpr std::string_view APP_SCHEME = "tapburn";
inline constexpr std::string_view APP_ORIGIN = "tapburn://localhost";

class WebView {
public:
    // Page calls go to `shell`, drag requests to `window`.
    WebView(AppShell& shell, AppWindow& window, const WindowConfig& config);
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    GtkWidget* widget() const noexcept { return GTK_WIDGET(view_); }
    // Starts loading the configured page.
    void load();

private:
    template <typename T>
    struct Unref {
        void operator()(T* object) const noexcept { g_object_unref(object); }
    };
    template <typename T>
    using GRef = std::unique_ptr<T, Unref<T>>;

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer);
    static gboolean on_command(WebKitUserContentManager*, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer self);
    static void on_drag_request(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
    static void serve_page_request(WebKitURISchemeRequest* request, gpointer self);

    bool shows_own_page() const;

    AppShell& shell_;
    AppWindow& window_;
    const WindowConfig& config_;
    GRef<WebKitWebContext> web_context_;
    GRef<WebKitUserContentManager> content_;
    WebKitWebView* view_ = nullptr;  // floating until the window adopts it
};

}  // namespace tapburn::platform
