#include "linux/web_view.hpp"

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/shell/assets.hpp"
#include "core/shell/bridge_script.hpp"
#include "core/shell/origin.hpp"
#include "linux/bridge_transport_script.hpp"
#include "linux/input_watch.hpp"

namespace tapburn::platform {

namespace {

// Names of the bridge's two message channels (see bridge_transport.js). On the first, a
// message {cmd, args} is a call; {watch: cmd} asks to hear when cmd's reply changes.
constexpr const char* COMMAND_CHANNEL = "tapburn";
constexpr const char* DRAG_CHANNEL = "tapburnDrag";

// WebKit's hardware-acceleration policy, ALWAYS or NEVER, set by the build (see
// src/linux/CMakeLists.txt for why the program uses NEVER).
#ifndef TAPBURN_WEBKIT_ACCELERATION
#define TAPBURN_WEBKIT_ACCELERATION NEVER
#endif
#define TAPBURN_POLICY_NAME(policy) TAPBURN_POLICY_NAME_(policy)
#define TAPBURN_POLICY_NAME_(policy) WEBKIT_HARDWARE_ACCELERATION_POLICY_##policy
constexpr WebKitHardwareAccelerationPolicy ACCELERATION_POLICY = TAPBURN_POLICY_NAME(TAPBURN_WEBKIT_ACCELERATION);

// How often the engine checks the web process's memory use (its default: 30 s).
constexpr double WEB_PROCESS_MEMORY_CHECK_SECONDS = 300.0;

bool is_app_uri(std::string_view uri) { return is_within_origin(uri, APP_ORIGIN); }

// The browser profile: persistent under the user's data and cache folders, in a folder
// named after the application identifier, unless browsing is private.
Ref<WebKitWebsiteDataManager> profile(const AppContext& context, const WindowConfig& config) {
    if (config.private_browsing) return Ref<WebKitWebsiteDataManager>{webkit_website_data_manager_new_ephemeral()};
    const std::string id(context.identity.identifier);
    const Owned<char> data_dir{g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr)};
    const Owned<char> cache_dir{g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr)};
    return Ref<WebKitWebsiteDataManager>{webkit_website_data_manager_new(
        "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr)};
}

PageEnd page_end_of(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return PageEnd::ExceededMemory;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return PageEnd::Terminated;
    case WEBKIT_WEB_PROCESS_CRASHED: break;
    }
    return PageEnd::Crashed;
}

void write_line(const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

// The engine takes a rejection's text as a C string: a NUL in it (from the command's
// name) would cut it short, so it is written out as the escape \u0000.
std::string error_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\0') {
            out += "\\u0000";
        } else {
            out += c;
        }
    }
    return out;
}

// The text of a string property of the message, as bytes: a NUL inside must not cut it
// short. Empty when the property is missing or not a string.
std::string string_property(JSCValue* message, const char* name) {
    std::string text;
    const Ref<JSCValue> value{jsc_value_object_get_property(message, name)};
    if (jsc_value_is_string(value.get())) {
        const Owned<GBytes> bytes{jsc_value_to_string_as_bytes(value.get())};
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
        text.assign(data != nullptr ? data : "", size);
    }
    return text;
}

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* text) {
    const Owned<GError> error{g_error_new_literal(G_IO_ERROR, code, text)};
    webkit_uri_scheme_request_finish_error(request, error.get());
}

}  // namespace

WebView::WebView(AppShell& shell, AppWindow& window, const WindowConfig& config)
    : shell_(shell), window_(window), config_(config) {
    const AppContext& context = shell.context();
    const Ref<WebKitWebsiteDataManager> data = profile(context, config);
    // The engine checks the web process's memory against its limit (3 GB by default)
    // every 30 s by reading the whole of /proc/self/smaps, a third of what that process
    // spends while the panel idles. The panel's memory is fixed once it is drawn, far
    // below any threshold, so a check every few minutes is enough.
    const Unique<WebKitMemoryPressureSettings, webkit_memory_pressure_settings_free> pressure{
        webkit_memory_pressure_settings_new()};
    webkit_memory_pressure_settings_set_poll_interval(pressure.get(), WEB_PROCESS_MEMORY_CHECK_SECONDS);
    web_context_.reset(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                                       "memory-pressure-settings", pressure.get(), nullptr)));
    const std::string scheme(APP_SCHEME);
    webkit_web_context_register_uri_scheme(web_context_.get(), scheme.c_str(), &WebView::serve_page_request, this,
                                           nullptr);

    // The host bridge: one channel with replies for commands, one for drag requests,
    // and the script that puts `tapburnHost` in the page, top frame of our origin only.
    // WebKitGTK has no drag regions of its own: the script finds the page's.
    content_.reset(webkit_user_content_manager_new());
    webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), COMMAND_CHANNEL, nullptr);
    webkit_user_content_manager_register_script_message_handler(content_.get(), DRAG_CHANNEL);
    g_signal_connect(content_.get(), "script-message-with-reply-received::tapburn", G_CALLBACK(&WebView::on_command),
                     this);
    g_signal_connect(content_.get(), "script-message-received::tapburnDrag", G_CALLBACK(&WebView::on_drag_request),
                     this);
    const std::string allowed = std::string(APP_ORIGIN) + "/*";
    const gchar* const allow_list[] = {allowed.c_str(), nullptr};
    const std::string script = bridge_script(BRIDGE_TRANSPORT_SCRIPT, true);
    const Unique<WebKitUserScript, webkit_user_script_unref> user_script{
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr)};
    webkit_user_content_manager_add_script(content_.get(), user_script.get());

    const Ref<WebKitSettings> settings{webkit_settings_new_with_settings(
        "hardware-acceleration-policy", ACCELERATION_POLICY, "enable-developer-extras", FALSE, nullptr)};
    view_.reset(
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager",
                                     content_.get(), "settings", settings.get(), nullptr)));
    g_object_ref_sink(view_.get());  // ours until we go, whatever happens to the window
    g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(&WebView::on_decide_policy), this);
    g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(&WebView::on_process_ended), this);
    // A panel, not a browser: no menu of the engine's own (Back, Forward, Reload...) on a
    // right click, which would also hold off a close request while it is open.
    g_signal_connect(view_.get(), "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                    gpointer) -> gboolean { return TRUE; }),
                     this);
    gtk_widget_set_size_request(widget(), config.width, config.height);
    if (config.transparent) {
        const GdkRGBA clear{0.0, 0.0, 0.0, 0.0};
        webkit_web_view_set_background_color(view_.get(), &clear);
    }
    on_next_input([this] { on_input(); });
}

WebView::~WebView() {
    on_next_input({});
    disarm_input_watch();
    held_.reset();  // answers undefined
    held_context_.reset();
    stop_timers();
    // The view and the content manager may outlive us (the window holds the view while
    // GTK takes it down): nothing of ours is called from them once we are gone.
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    g_signal_handlers_disconnect_by_data(content_.get(), this);
}

void WebView::load() {
    release_watch();
    replies_.forget();
    watch_.loading(PageWatch::Clock::now());
    const std::string uri = page_address(APP_ORIGIN, config_.page);
    webkit_web_view_load_uri(view_.get(), uri.c_str());
    start_tick();
}

void WebView::start_tick() {
    if (tick_ || closed_) return;
    tick_.reset(g_timeout_add_seconds(
        1,
        [](gpointer self) -> gboolean {
            auto* web_view = static_cast<WebView*>(self);
            // A page that stopped calling: end its process; its end reloads it.
            if (web_view->watch_.stuck(PageWatch::Clock::now())) {
                webkit_web_view_terminate_web_process(web_view->view_.get());
            }
            return G_SOURCE_CONTINUE;
        },
        this));
}

void WebView::set_opaque() {
    const GdkRGBA black{0.0, 0.0, 0.0, 1.0};
    webkit_web_view_set_background_color(view_.get(), &black);
}

void WebView::set_shown(bool shown) {
    shown_ = shown;
    expect_calls();
}

void WebView::expect_calls() {
    // A page whose watch is held has the current figures and nothing to ask for: its
    // silence means nothing until the watch is answered.
    watch_.set_watched(shown_ && held_ == nullptr, PageWatch::Clock::now());
}

void WebView::hold_watch(const std::string& command, JSCValue* message, WebKitScriptMessageReply* reply) {
    release_watch();  // one at a time: a new watch takes the old one's place
    // Armed before the record is read: an event either shows in this reading, or its
    // word arrives afterwards.
    arm_input_watch();
    const CommandResult current = shell_.dispatch(command);
    if (!current.ok) {
        disarm_input_watch();
        webkit_script_message_reply_return_error_message(reply, error_text(current.text).c_str());
        return;
    }
    JSCContext* context = jsc_value_get_context(message);
    if (replies_.hold(command, current.text, PageWatch::Clock::now())) {
        disarm_input_watch();
        const Ref<JSCValue> changed{jsc_value_new_boolean(context, TRUE)};
        webkit_script_message_reply_return_value(reply, changed.get());
        return;
    }
    held_.reset(webkit_script_message_reply_ref(reply));
    held_context_.reset(JSC_CONTEXT(g_object_ref(context)));
    // Nothing to look at while the watch is held: the input watch reports every change,
    // and the page is not expected to call. One timer ends the hold.
    tick_.reset();
    hold_end_.reset(g_timeout_add_seconds(
        static_cast<guint>(ReplyWatch::LONGEST_HOLD.count()),
        [](gpointer self) -> gboolean {
            auto* web_view = static_cast<WebView*>(self);
            web_view->hold_end_.forget();
            web_view->release_watch();
            return G_SOURCE_REMOVE;
        },
        this));
    expect_calls();
}

void WebView::release_watch() {
    if (held_ == nullptr) return;
    disarm_input_watch();
    hold_end_.reset();
    const Ref<JSCValue> changed{jsc_value_new_boolean(held_context_.get(), TRUE)};
    webkit_script_message_reply_return_value(held_.get(), changed.get());
    held_.reset();
    held_context_.reset();
    replies_.release();
    expect_calls();
    start_tick();
}

void WebView::on_input() {
    if (held_ == nullptr) return;
    // Armed again before the record is read, for events that changed nothing (a key's
    // release) or came after this reading.
    arm_input_watch();
    if (replies_.due(shell_.dispatch(replies_.command()).text, PageWatch::Clock::now())) release_watch();
}

void WebView::close() {
    closed_ = true;
    stop_timers();
    g_signal_handlers_disconnect_by_func(view_.get(), reinterpret_cast<gpointer>(&WebView::on_process_ended), this);
}

void WebView::stop_timers() {
    tick_.reset();
    reload_.reset();
    hold_end_.reset();
}

void WebView::on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    auto* web_view = static_cast<WebView*>(self);
    web_view->release_watch();
    web_view->replies_.forget();
    // A web process also ends when the display it draws on has gone: then the program
    // ends with the display's own line, which a round trip to the server brings about.
    gdk_display_sync(gtk_widget_get_display(web_view->widget()));
    // The window keeps its last picture until the page is back; the figures live here,
    // in the record, and the reloaded page shows them at its first call.
    const auto delay = web_view->watch_.ended(page_end_of(reason), PageWatch::Clock::now());
    if (!delay) return;
    write_line(page_end_line(web_view->watch_.last_end(), *delay));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*delay).count();
    web_view->reload_.reset(g_timeout_add(
        static_cast<guint>(ms),
        [](gpointer data) -> gboolean {
            auto* reloading = static_cast<WebView*>(data);
            reloading->reload_.forget();
            reloading->load();
            return G_SOURCE_REMOVE;
        },
        web_view));
}

gboolean WebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    // The page never opens windows; navigations of any frame stay on our origin.
    // The message handlers cannot tell frames apart, so this is what keeps foreign
    // documents away from them.
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || uri == nullptr || !is_app_uri(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

bool WebView::shows_own_page() const {
    const gchar* uri = webkit_web_view_get_uri(view_.get());
    return uri != nullptr && is_app_uri(uri);
}

gboolean WebView::on_command(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self) {
    auto* web_view = static_cast<WebView*>(self);
    if (!web_view->shows_own_page()) {
        webkit_script_message_reply_return_error_message(reply, "chamada recusada: a página não é da aplicação");
        return TRUE;
    }
    std::string command;
    bool watch = false;
    if (jsc_value_is_object(message)) {
        watch = jsc_value_object_has_property(message, "watch");
        command = string_property(message, watch ? "watch" : "cmd");
    }
    web_view->watch_.heartbeat(PageWatch::Clock::now());
    if (watch) {
        web_view->hold_watch(command, message, reply);
        return TRUE;
    }
    const CommandResult result = web_view->shell_.dispatch(command);
    if (result.ok) {
        web_view->replies_.sent(command, result.text);
        const Ref<JSCValue> value{jsc_value_new_from_json(jsc_value_get_context(message), result.text.c_str())};
        webkit_script_message_reply_return_value(reply, value.get());
    } else {
        webkit_script_message_reply_return_error_message(reply, error_text(result.text).c_str());
    }
    return TRUE;
}

void WebView::on_drag_request(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self) {
    auto* web_view = static_cast<WebView*>(self);
    if (web_view->shows_own_page()) web_view->window_.begin_drag();
}

void WebView::serve_page_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* web_view = static_cast<WebView*>(self);
    const gchar* uri = webkit_uri_scheme_request_get_uri(request);
    if (uri == nullptr || !is_app_uri(uri)) {
        finish_with_error(request, G_IO_ERROR_NOT_FOUND, "origem desconhecida");
        return;
    }
    const gchar* path = webkit_uri_scheme_request_get_path(request);
    auto served = serve_request(web_view->shell_.context().assets, path != nullptr ? path : "");
    if (!served) {
        finish_with_error(request, G_IO_ERROR_FAILED, served.error().c_str());
        return;
    }
    auto* body = new std::vector<std::uint8_t>(std::move(served->body));
    const Owned<GBytes> bytes{g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); },
        body)};
    const auto length = static_cast<gint64>(g_bytes_get_size(bytes.get()));
    const Ref<GInputStream> stream{g_memory_input_stream_new_from_bytes(bytes.get())};
    const Ref<WebKitURISchemeResponse> response{webkit_uri_scheme_response_new(stream.get(), length)};
    const std::string content_type(served->content_type);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    // The type as a header too, so the page's own requests (fetch) can read it.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace tapburn::platform
