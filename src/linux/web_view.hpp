#pragma once
// One WebKitGTK web view showing the page: its browser profile, the page served from the
// asset table on an origin of its own, the navigation policy that keeps it there, the
// host bridge's channels, and the watch that reloads the page when its process ends or
// hangs.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/shell/page_watch.hpp"
#include "core/shell/reply_watch.hpp"
#include "core/shell/platform.hpp"
#include "linux/handles.hpp"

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

    GtkWidget* widget() const noexcept { return GTK_WIDGET(view_.get()); }
    // Starts loading the configured page, and watching it.
    void load();
    // Whether the page can be seen, and so is expected to call once a second.
    void set_shown(bool shown);
    // Where the window cannot be see-through: the page on black.
    void set_opaque();
    // The window is going: no more watching or reloading.
    void close();

private:
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer);
    static gboolean on_command(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self);
    static void on_drag_request(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
    static void serve_page_request(WebKitURISchemeRequest* request, gpointer self);
    static void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);

    bool shows_own_page() const;
    void start_tick();
    void stop_timers();
    // The page's watch on a command (see ReplyWatch): answered at once, or held until
    // the command's reply changes, the input watch telling of every chance of that.
    void hold_watch(const std::string& command, JSCValue* message, WebKitScriptMessageReply* reply);
    void release_watch();
    void on_input();
    void expect_calls();

    AppShell& shell_;
    AppWindow& window_;
    const WindowConfig& config_;
    Ref<WebKitWebContext> web_context_;
    Ref<WebKitUserContentManager> content_;
    Ref<WebKitWebView> view_;  // ours, and the window's once it holds it
    PageWatch watch_;
    ReplyWatch replies_;
    // The page's held watch, answered with true; let go of unanswered, it answers undefined.
    Unique<WebKitScriptMessageReply, webkit_script_message_reply_unref> held_;
    Ref<JSCContext> held_context_;  // where its answer is made
    bool shown_ = true;
    bool closed_ = false;
    SourceId tick_;      // the once-a-second look for a stuck page, while no watch is held
    SourceId hold_end_;  // the end of the held watch's longest hold
    SourceId reload_;    // the reload after the page's process ended
};

}  // namespace tapburn::platform
