#include "linux/gtk_shell.hpp"

#include <X11/Xlib.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>

#include "core/platform.hpp"
#include "core/startup.hpp"
#include "core/stats_command.hpp"
#include "linux/app_origin.hpp"
#include "linux/host_bridge_script.hpp"

namespace tapburn {

namespace platform {
std::unique_ptr<Shell> create_shell() { return std::make_unique<linux_shell::GtkShell>(); }
}  // namespace platform

namespace linux_shell {

namespace {

// Names of the page's two message channels (see host_bridge.js).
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

std::string text_of(std::string_view view) { return std::string(view); }

// A folder name for the browser profile: one plain path component.
bool is_plain_folder_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

struct GObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
template <typename T>
using GRef = std::unique_ptr<T, GObjectUnref>;

}  // namespace

// One toplevel window with its web view.
class AppWindow final : public ShellWindow {
public:
    AppWindow(GtkShell& shell, const WindowConfig& config, const AppContext& context);
    ~AppWindow() override;
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    std::string_view label() const noexcept { return config_.label; }
    bool is_open() const noexcept { return window_ != nullptr; }
    void show();

    std::expected<std::optional<MonitorInfo>, ShellError> current_monitor() override;
    std::expected<PhysicalSize, ShellError> inner_size() override;
    std::expected<void, ShellError> set_position(PhysicalPosition position) override;

private:
    static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer);
    static gboolean on_command(WebKitUserContentManager*, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer self);
    static void on_drag_request(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
    static void serve_page_request(WebKitURISchemeRequest* request, gpointer self);

    std::expected<GdkWindow*, ShellError> native_window();
    bool shows_own_page() const;
    void begin_drag();

    GtkShell& shell_;
    const WindowConfig& config_;
    GRef<WebKitWebContext> web_context_;
    GRef<WebKitUserContentManager> content_;
    GtkWindow* window_ = nullptr;   // owned by GTK; null once destroyed
    WebKitWebView* view_ = nullptr;  // child of window_
    GdkEvent* last_press_ = nullptr;  // the view's last button press, for dragging
};

AppWindow::AppWindow(GtkShell& shell, const WindowConfig& config, const AppContext& context)
    : shell_(shell), config_(config) {
    // The browser profile: persistent under the user's data and cache folders, in a
    // folder named after the application identifier, unless browsing is private.
    GRef<WebKitWebsiteDataManager> data;
    if (config.private_browsing) {
        data.reset(webkit_website_data_manager_new_ephemeral());
    } else {
        const std::string id = text_of(context.identity.identifier);
        gchar* data_dir = g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr);
        gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr);
        data.reset(webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory",
                                                   cache_dir, nullptr));
        g_free(data_dir);
        g_free(cache_dir);
    }
    web_context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    const std::string scheme = text_of(APP_SCHEME);
    webkit_web_context_register_uri_scheme(web_context_.get(), scheme.c_str(), &AppWindow::serve_page_request, this,
                                           nullptr);

    // The host bridge: one channel with replies for commands, one for drag requests,
    // and the script that puts `tapburnHost` in the page, top frame of our origin only.
    content_.reset(webkit_user_content_manager_new());
    webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), COMMAND_CHANNEL,
                                                                           nullptr);
    webkit_user_content_manager_register_script_message_handler(content_.get(), DRAG_CHANNEL);
    g_signal_connect(content_.get(), "script-message-with-reply-received::tapburn", G_CALLBACK(&AppWindow::on_command),
                     this);
    g_signal_connect(content_.get(), "script-message-received::tapburnDrag", G_CALLBACK(&AppWindow::on_drag_request),
                     this);
    const std::string allowed = text_of(APP_ORIGIN) + "/*";
    const gchar* const allow_list[] = {allowed.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(HOST_BRIDGE_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content_.get(), script);
    webkit_user_script_unref(script);

    WebKitSettings* settings = webkit_settings_new_with_settings(
        "hardware-acceleration-policy", ACCELERATION_POLICY, "enable-developer-extras", FALSE, nullptr);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                         "user-content-manager", content_.get(), "settings", settings, nullptr));
    g_object_unref(settings);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&AppWindow::on_decide_policy), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(&AppWindow::on_button_press), this);

    // The window: fixed content size in logical pixels, the look of the configuration.
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    const std::string title = text_of(config.title);
    gtk_window_set_title(window_, title.c_str());
    gtk_window_set_decorated(window_, config.decorations);
    gtk_window_set_resizable(window_, config.resizable);
    gtk_window_set_deletable(window_, config.closable);
    gtk_window_set_keep_above(window_, config.always_on_top);
    gtk_window_set_skip_taskbar_hint(window_, !config.taskbar_button);
    gtk_window_set_skip_pager_hint(window_, !config.taskbar_button);
    gtk_window_set_position(window_, config.centred ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
    gtk_window_set_default_size(window_, config.width, config.height);
    gtk_widget_set_size_request(GTK_WIDGET(view_), config.width, config.height);

    const RawIcon& icon = context.default_icon;
    if (icon.width > 0 && icon.height > 0 &&
        icon.rgba.size() == static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
        // The pixels are compiled in and live as long as the process.
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                     icon.height, icon.width * 4, nullptr, nullptr);
        gtk_window_set_icon(window_, pixbuf);
        g_object_unref(pixbuf);
    }

    if (config.transparent) {
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window_)))) {
            gtk_widget_set_visual(GTK_WIDGET(window_), rgba);
        }
        gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
        g_signal_connect(window_, "draw", G_CALLBACK(&AppWindow::on_draw), nullptr);
        const GdkRGBA clear{0.0, 0.0, 0.0, 0.0};
        webkit_web_view_set_background_color(view_, &clear);
    }

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "destroy", G_CALLBACK(&AppWindow::on_destroy), this);

    const std::string uri = page_uri(config.page);
    webkit_web_view_load_uri(view_, uri.c_str());
}

AppWindow::~AppWindow() {
    if (last_press_ != nullptr) gdk_event_free(last_press_);
    if (window_ != nullptr) {
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_widget_destroy(GTK_WIDGET(window_));
    }
    if (content_) g_signal_handlers_disconnect_by_data(content_.get(), this);
}

void AppWindow::show() {
    gtk_widget_show_all(GTK_WIDGET(window_));
    if (config_.maximized) gtk_window_maximize(window_);
    if (config_.fullscreen) gtk_window_fullscreen(window_);
    if (!config_.visible) {
        gtk_widget_realize(GTK_WIDGET(window_));
        gtk_widget_hide(GTK_WIDGET(window_));
    } else if (config_.focused) {
        gtk_window_present(window_);
    }
}

gboolean AppWindow::on_draw(GtkWidget*, cairo_t* cr, gpointer) {
    // Where the page paints nothing, the window stays fully transparent.
    cairo_save(cr);
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
}

void AppWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* window = static_cast<AppWindow*>(self);
    window->window_ = nullptr;
    window->view_ = nullptr;
    window->shell_.window_closed();
}

gboolean AppWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* window = static_cast<AppWindow*>(self);
    if (event->type == GDK_BUTTON_PRESS) {
        if (window->last_press_ != nullptr) gdk_event_free(window->last_press_);
        window->last_press_ = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
    }
    return FALSE;  // the page gets the press as usual
}

gboolean AppWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    // The page never opens windows; navigations of any frame stay on our origin.
    // The message handlers cannot tell frames apart, so this is what keeps foreign
    // documents away from them.
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || uri == nullptr || !is_app_origin(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

bool AppWindow::shows_own_page() const {
    if (view_ == nullptr) return false;
    const gchar* uri = webkit_web_view_get_uri(view_);
    return uri != nullptr && is_app_origin(uri);
}

gboolean AppWindow::on_command(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self) {
    auto* window = static_cast<AppWindow*>(self);
    if (!window->shows_own_page()) {
        webkit_script_message_reply_return_error_message(reply, "chamada recusada: a página não é da aplicação");
        return TRUE;
    }
    std::string command;
    if (jsc_value_is_object(message)) {
        JSCValue* name = jsc_value_object_get_property(message, "cmd");
        if (jsc_value_is_string(name)) {
            // As bytes: a NUL inside the name must not cut it short.
            GBytes* bytes = jsc_value_to_string_as_bytes(name);
            gsize size = 0;
            const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
            command.assign(data != nullptr ? data : "", size);
            g_bytes_unref(bytes);
        }
        g_object_unref(name);
    }
    const CommandResult result = window->shell_.dispatch(command);
    if (result.ok) {
        JSCValue* value = jsc_value_new_from_json(jsc_value_get_context(message), result.text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    } else {
        webkit_script_message_reply_return_error_message(reply, result.text.c_str());
    }
    return TRUE;
}

void AppWindow::on_drag_request(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self) {
    static_cast<AppWindow*>(self)->begin_drag();
}

void AppWindow::begin_drag() {
    if (window_ == nullptr || last_press_ == nullptr || !shows_own_page()) return;
    const GdkEventButton& press = last_press_->button;
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
    if (press.button != GDK_BUTTON_PRIMARY || native == nullptr) return;
    // The request comes after the page has seen the press; if the button has been let
    // go meanwhile, a drag started now would never see its release and the window
    // would follow the pointer.
    GdkDevice* pointer = gdk_event_get_device(last_press_);
    if (pointer == nullptr) pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(native)));
    GdkModifierType mask{};
    gdk_window_get_device_position(native, pointer, nullptr, nullptr, &mask);
    if ((mask & GDK_BUTTON1_MASK) == 0) return;
    gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, static_cast<gint>(press.x_root),
                               static_cast<gint>(press.y_root), press.time);
}

void AppWindow::serve_page_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* window = static_cast<AppWindow*>(self);
    const gchar* uri = webkit_uri_scheme_request_get_uri(request);
    if (uri == nullptr || !is_app_origin(uri)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "origem desconhecida");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const gchar* path = webkit_uri_scheme_request_get_path(request);
    auto served = serve_request(window->shell_.assets(), path != nullptr ? path : "");
    if (!served) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, served.error().c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto* body = new std::vector<std::uint8_t>(std::move(served->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); },
        body);
    const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    g_object_unref(stream);
    const std::string content_type = text_of(served->content_type);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    // The type as a header too, so the page's own requests (fetch) can read it.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

std::expected<GdkWindow*, ShellError> AppWindow::native_window() {
    if (window_ == nullptr) return std::unexpected(ShellError{"a janela já foi fechada"});
    gtk_widget_realize(GTK_WIDGET(window_));
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
    if (native == nullptr) return std::unexpected(ShellError{"a janela não tem janela nativa"});
    return native;
}

std::expected<std::optional<MonitorInfo>, ShellError> AppWindow::current_monitor() {
    auto native = native_window();
    if (!native) return std::unexpected(native.error());
    // GDK picks the monitor with the largest overlap, or the nearest one.
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(*native), *native);
    if (monitor == nullptr) return std::optional<MonitorInfo>{};
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    return MonitorInfo{area.x * scale, area.y * scale, area.width * scale, area.height * scale};
}

std::expected<PhysicalSize, ShellError> AppWindow::inner_size() {
    auto native = native_window();
    if (!native) return std::unexpected(native.error());
    // Undecorated: the content area is the whole window.
    const int scale = gdk_window_get_scale_factor(*native);
    return PhysicalSize{gdk_window_get_width(*native) * scale, gdk_window_get_height(*native) * scale};
}

std::expected<void, ShellError> AppWindow::set_position(PhysicalPosition position) {
    auto native = native_window();
    if (!native) return std::unexpected(native.error());
    // GTK positions in logical pixels; with an integer scale of 1 this is exact.
    const int scale = gdk_window_get_scale_factor(*native);
    const auto logical = [scale](std::int32_t v) {
        return v >= 0 ? v / scale : -((-static_cast<std::int64_t>(v) + scale - 1) / scale);
    };
    gtk_window_move(window_, static_cast<gint>(logical(position.x)), static_cast<gint>(logical(position.y)));
    return {};
}

// --- GtkShell ----------------------------------------------------------------------

GtkShell::GtkShell() = default;
GtkShell::~GtkShell() = default;

void GtkShell::set_startup_hook(StartupHook hook) { hook_ = std::move(hook); }
void GtkShell::manage(std::shared_ptr<SharedStats> state) { state_ = std::move(state); }
void GtkShell::set_command_handler(CommandHandler handler) { handler_ = std::move(handler); }

AssetTable GtkShell::assets() const noexcept { return context_ != nullptr ? context_->assets : AssetTable{}; }

CommandResult GtkShell::dispatch(std::string_view command) {
    if (handler_) {
        if (std::optional<CommandResult> result = handler_(command, state_)) return std::move(*result);
    }
    return CommandResult{false, unknown_command_message(command)};
}

ShellWindow* GtkShell::find_window(std::string_view label) {
    for (const auto& window : windows_) {
        if (window->label() == label && window->is_open()) return window.get();
    }
    return nullptr;
}

void GtkShell::window_closed() {
    if (--open_windows_ == 0) gtk_main_quit();
}

void GtkShell::run_startup_hook() {
    if (!hook_) return;
    if (auto placed = hook_(*this); !placed) exit_fatal(startup_hook_failure_message(placed.error()));
}

std::expected<int, std::string> GtkShell::run(const AppContext& context) {
    context_ = &context;
    // The listener thread opens its own connections to the same server.
    XInitThreads();
    const std::string name = text_of(context.identity.product_name);
    g_set_prgname(name.c_str());
    g_set_application_name(name.c_str());
    // Only X11 lets a window be placed and input be recorded.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        // The display GTK tried: the one in the environment (no --display is ever passed).
        const gchar* display = g_getenv("DISPLAY");
        if (display == nullptr || *display == '\0') {
            return std::unexpected(std::string("nenhum display X11 disponível (DISPLAY não definido)"));
        }
        return std::unexpected("não foi possível abrir o display X11 \"" + std::string(display) + "\"");
    }
    if (!is_plain_folder_name(context.identity.identifier)) {
        return std::unexpected("identificador da aplicação inválido: \"" + text_of(context.identity.identifier) + "\"");
    }

    for (const WindowConfig& config : context.windows) {
        windows_.push_back(std::make_unique<AppWindow>(*this, config, context));
        ++open_windows_;
    }
    for (const auto& window : windows_) window->show();

    // The hook runs once the loop is running and every window exists.
    if (open_windows_ == 0) {
        // Nothing to show and nothing to end a loop: the hook still decides.
        run_startup_hook();
        return 0;
    }
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        [](gpointer self) -> gboolean {
            static_cast<GtkShell*>(self)->run_startup_hook();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    gtk_main();
    windows_.clear();
    return 0;
}

}  // namespace linux_shell
}  // namespace tapburn
