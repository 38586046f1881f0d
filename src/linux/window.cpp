// One toplevel GTK window of the configuration, holding its web view: its look, its
// place on the desktop and moving it with the pointer.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "core/shell/platform.hpp"
#include "linux/handles.hpp"
#include "linux/web_view.hpp"

namespace tapburn::platform {

struct AppWindow::Native {
    AppShell& shell;
    const WindowConfig& config;
    std::unique_ptr<WebView> web_view;
    GtkWindow* gtk = nullptr;                     // owned by GTK; null once destroyed
    Unique<GdkEvent, gdk_event_free> last_press;  // the page's last button press, for dragging

    Result<GdkWindow*> realized();
};

namespace {

Error window_error(std::string message) { return Error{ErrorKind::StartupStage, 0, std::move(message)}; }

gboolean clear_background(GtkWidget*, cairo_t* cr, gpointer) {
    // Where the page paints nothing, the window stays fully transparent.
    cairo_save(cr);
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
}

gboolean keep_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto& native = *static_cast<AppWindow::Native*>(data);
    if (event->type == GDK_BUTTON_PRESS) {
        native.last_press.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
    }
    return FALSE;  // the page gets the press as usual
}

// The page takes no keyboard input: nothing on it can be typed into, selected or
// followed. A key that reached the web view would still cost both processes a round
// trip (the web process runs the page's key events and answers whether it used the
// key), so keys stop at the window, and a user who types with the panel focused costs
// no more than one who types elsewhere.
gboolean keep_keys_from_page(GtkWidget*, GdkEventKey*, gpointer) { return TRUE; }

void set_icon(GtkWindow* window, const RawIcon& icon) {
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
        return;
    }
    // The pixels are compiled in and live as long as the process.
    const Ref<GdkPixbuf> pixbuf{gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                         icon.height, icon.width * 4, nullptr, nullptr)};
    gtk_window_set_icon(window, pixbuf.get());
}

// The toolkit draws only on TrueColor visuals: on a screen whose own visual is another
// kind (PseudoColor at 8 bits a pixel), the window is blank unless it gets the screen's
// deepest TrueColor visual. Null when the screen's own is TrueColor, or none is.
GdkVisual* true_colour_visual(GdkScreen* screen) {
    GdkVisual* system = gdk_screen_get_system_visual(screen);
    if (gdk_visual_get_visual_type(system) == GDK_VISUAL_TRUE_COLOR) return nullptr;
    GdkVisual* best = nullptr;
    const Owned<GList> visuals{gdk_screen_list_visuals(screen)};  // the visuals are the screen's
    for (GList* v = visuals.get(); v != nullptr; v = v->next) {
        auto* visual = static_cast<GdkVisual*>(v->data);
        if (gdk_visual_get_visual_type(visual) == GDK_VISUAL_TRUE_COLOR &&
            (best == nullptr || gdk_visual_get_depth(visual) > gdk_visual_get_depth(best))) {
            best = visual;
        }
    }
    return best;
}

}  // namespace

AppWindow::AppWindow(AppShell& shell, const WindowConfig& config)
    : native_(std::make_unique<Native>(Native{shell, config, nullptr, nullptr, nullptr})) {}

AppWindow::~AppWindow() {
    Native& n = *native_;
    n.last_press.reset();
    // The toplevel is GTK's: destroying it is what closes it, and GTK lets go of it then.
    if (n.gtk != nullptr) {
        g_signal_handlers_disconnect_by_data(n.gtk, this);
        g_signal_handlers_disconnect_by_data(n.gtk, n.web_view.get());
        gtk_widget_destroy(GTK_WIDGET(n.gtk));
    }
    if (n.web_view) g_signal_handlers_disconnect_by_data(n.web_view->widget(), &n);
}

Result<void> AppWindow::open() {
    Native& n = *native_;
    const WindowConfig& config = n.config;
    n.web_view = std::make_unique<WebView>(n.shell, *this, config);
    g_signal_connect(n.web_view->widget(), "button-press-event", G_CALLBACK(&keep_press), &n);

    // Fixed content size in logical pixels (the web view asks for it), the look of the
    // configuration.
    n.gtk = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    const std::string title(config.title);
    gtk_window_set_title(n.gtk, title.c_str());
    gtk_window_set_decorated(n.gtk, config.decorations);
    gtk_window_set_resizable(n.gtk, config.resizable);
    gtk_window_set_deletable(n.gtk, config.closable);
    gtk_window_set_keep_above(n.gtk, config.always_on_top);
    gtk_window_set_skip_taskbar_hint(n.gtk, !config.taskbar_button);
    gtk_window_set_skip_pager_hint(n.gtk, !config.taskbar_button);
    gtk_window_set_position(n.gtk, config.centred ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
    gtk_window_set_default_size(n.gtk, config.width, config.height);
    set_icon(n.gtk, n.shell.context().default_icon);

    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(n.gtk));
    GdkVisual* rgba = config.transparent ? gdk_screen_get_rgba_visual(screen) : nullptr;
    if (rgba != nullptr) {
        // An RGBA visual, and a window that paints nothing where the page paints nothing.
        gtk_widget_set_visual(GTK_WIDGET(n.gtk), rgba);
        gtk_widget_set_app_paintable(GTK_WIDGET(n.gtk), TRUE);
        g_signal_connect(n.gtk, "draw", G_CALLBACK(&clear_background), nullptr);
    } else {
        // No see-through window on this screen (8 bits a pixel has no RGBA visual): an
        // opaque one, on a visual the toolkit can draw on.
        if (config.transparent) n.web_view->set_opaque();
        if (GdkVisual* visual = true_colour_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(n.gtk), visual);
    }

    g_signal_connect(n.gtk, "key-press-event", G_CALLBACK(&keep_keys_from_page), nullptr);
    g_signal_connect(n.gtk, "key-release-event", G_CALLBACK(&keep_keys_from_page), nullptr);
    gtk_container_add(GTK_CONTAINER(n.gtk), n.web_view->widget());
    g_signal_connect(n.gtk, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* window = static_cast<AppWindow*>(self);
                         window->native_->gtk = nullptr;
                         window->native_->web_view->close();
                         window->native_->shell.window_closed(*window);
                     }),
                     this);
    // A minimised or hidden page is throttled by the engine: its silence means nothing.
    g_signal_connect(n.gtk, "window-state-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer data) {
                         constexpr auto unseen = GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN;
                         static_cast<WebView*>(data)->set_shown((event->new_window_state & unseen) == 0);
                         return FALSE;
                     }),
                     n.web_view.get());
    n.web_view->load();
    return {};
}

void AppWindow::show() {
    Native& n = *native_;
    if (n.gtk == nullptr) return;
    const WindowConfig& config = n.config;
    gtk_widget_show(n.web_view->widget());
    if (config.maximized) gtk_window_maximize(n.gtk);
    if (config.fullscreen) gtk_window_fullscreen(n.gtk);
    if (!config.visible) {
        gtk_widget_realize(GTK_WIDGET(n.gtk));  // exists for the queries, never mapped
        return;
    }
    // Mapped where it was placed: a position given before the first map goes into
    // the map request and the window's size hints, which window managers honour.
    gtk_widget_show(GTK_WIDGET(n.gtk));
    if (config.focused) gtk_window_present(n.gtk);
}

void AppWindow::begin_drag() {
    Native& n = *native_;
    if (n.gtk == nullptr || n.last_press == nullptr) return;
    const GdkEventButton& press = n.last_press->button;
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(n.gtk));
    if (press.button != GDK_BUTTON_PRIMARY || native == nullptr) return;
    // The request comes after the page has seen the press; if the button has been let
    // go meanwhile, a drag started now would never see its release and the window
    // would follow the pointer.
    GdkDevice* pointer = gdk_event_get_device(n.last_press.get());
    if (pointer == nullptr)
        pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(native)));
    GdkModifierType mask{};
    gdk_window_get_device_position(native, pointer, nullptr, nullptr, &mask);
    if ((mask & GDK_BUTTON1_MASK) == 0) return;
    gtk_window_begin_move_drag(n.gtk, GDK_BUTTON_PRIMARY, static_cast<gint>(press.x_root),
                               static_cast<gint>(press.y_root), press.time);
}

Result<GdkWindow*> AppWindow::Native::realized() {
    if (gtk == nullptr) return std::unexpected(window_error("a janela já foi fechada"));
    gtk_widget_realize(GTK_WIDGET(gtk));
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(gtk));
    if (native == nullptr) return std::unexpected(window_error("a janela não tem janela nativa"));
    return native;
}

Result<std::optional<MonitorInfo>> AppWindow::current_monitor() {
    auto native = native_->realized();
    if (!native) return std::unexpected(native.error());
    // GDK picks the monitor with the largest overlap, or the nearest one.
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(*native), *native);
    if (monitor == nullptr) return std::optional<MonitorInfo>{};
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    return MonitorInfo{area.x * scale, area.y * scale, area.width * scale, area.height * scale};
}

Result<PhysicalSize> AppWindow::inner_size() {
    auto native = native_->realized();
    if (!native) return std::unexpected(native.error());
    // Undecorated: the content area is the whole window.
    const int scale = gdk_window_get_scale_factor(*native);
    return PhysicalSize{gdk_window_get_width(*native) * scale, gdk_window_get_height(*native) * scale};
}

Result<std::optional<PhysicalRect>> AppWindow::outer_rect() {
    auto native = native_->realized();
    if (!native) return std::unexpected(native.error());
    // Asks the X server (through the window manager's frame, if any), not GDK's cache:
    // a window manager may just have moved the window for the same change.
    GdkRectangle frame{};
    gdk_window_get_frame_extents(*native, &frame);
    const int scale = gdk_window_get_scale_factor(*native);
    return PhysicalRect{frame.x * scale, frame.y * scale, frame.width * scale, frame.height * scale};
}

Result<std::vector<MonitorInfo>> AppWindow::monitors() {
    auto native = native_->realized();
    if (!native) return std::unexpected(native.error());
    GdkDisplay* display = gdk_window_get_display(*native);
    std::vector<MonitorInfo> found;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle area{};
        gdk_monitor_get_geometry(monitor, &area);
        const int scale = gdk_monitor_get_scale_factor(monitor);
        found.push_back({area.x * scale, area.y * scale, area.width * scale, area.height * scale});
    }
    return found;
}

Result<void> AppWindow::set_position(PhysicalPosition position) {
    auto native = native_->realized();
    if (!native) return std::unexpected(native.error());
    // GTK positions in logical pixels; with an integer scale of 1 this is exact.
    const int scale = gdk_window_get_scale_factor(*native);
    const auto logical = [scale](std::int32_t v) {
        return v >= 0 ? v / scale : -((-static_cast<std::int64_t>(v) + scale - 1) / scale);
    };
    gtk_window_move(native_->gtk, static_cast<gint>(logical(position.x)), static_cast<gint>(logical(position.y)));
    return {};
}

}  // namespace tapburn::platform
