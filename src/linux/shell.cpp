// The application shell on Linux: GTK 3 windows hosting WebKitGTK 4.1 web views, on
// the X11 backend (windows can only be placed, and input only recorded, there).
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "core/shell/platform.hpp"
#include "linux/handles.hpp"
#include "linux/wayland/input_libinput.hpp"

namespace tapburn::platform {

namespace {

// The exit status when the display goes away: not a start-up failure (101).
constexpr int EXIT_DISPLAY_LOST = 1;

// A folder name for the browser profile: one plain path component.
bool is_plain_folder_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// The line for a display that went away, written when it happens: from inside Xlib,
// on whichever thread noticed, where nothing may be allocated.
char display_lost_line[256];
std::size_t display_lost_size = 0;
std::atomic_flag display_lost = ATOMIC_FLAG_INIT;

int on_display_lost(Display*) {
    // The first thread to notice says so and ends the process at once: no exit handlers
    // or static destructors while the other thread may still be inside Xlib.
    if (display_lost.test_and_set()) {
        for (;;) pause();
    }
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, display_lost_line, display_lost_size);
    _exit(EXIT_DISPLAY_LOST);
}

// From now on, losing the display (the X server ends, the connection breaks) ends the
// program with one line, instead of Xlib's or GDK's silent exit.
void end_with_the_display(GdkDisplay* display) {
    const std::string line = "Conexão com o display X11 \"" + std::string(gdk_display_get_name(display)) +
                             "\" perdida; encerrando\n";
    display_lost_size = std::min(line.size(), sizeof display_lost_line);
    std::memcpy(display_lost_line, line.data(), display_lost_size);
    XSetIOErrorHandler(&on_display_lost);
}

// The screen's size and scale, for an input source that reads devices directly and so
// moves a pointer position of its own (a Wayland session's).
void publish_desktop(GdkScreen* screen) {
    Screen* x_screen = gdk_x11_screen_get_xscreen(screen);
    const int scale = gdk_window_get_scale_factor(gdk_screen_get_root_window(screen));
    desktop_geometry_feed().publish({WidthOfScreen(x_screen), HeightOfScreen(x_screen), scale});
}

void keep_desktop_published(GdkScreen* screen) {
    publish_desktop(screen);
    const auto republish = +[](GdkScreen* changed, gpointer) { publish_desktop(changed); };
    g_signal_connect(screen, "size-changed", G_CALLBACK(republish), nullptr);
    g_signal_connect(screen, "monitors-changed", G_CALLBACK(republish), nullptr);
}

// The session bus serves only what a desktop adds (the desktop's settings, a
// notification, the toolkit's portals, the engine's inspector): the program runs on
// without it, as it does when started without one. The libraries of the process share
// one connection to it, which by default ends the process with SIGTERM when the bus
// goes away while one of them holds it (the toolkit keeps a proxy of the desktop's
// document portal where there is one, the engine's inspector one of its own). Taken
// here, before any of them asks, with that turned off, and kept for the life of the
// process: every later user is handed this same connection.
void outlive_the_session_bus() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return;
    g_dbus_connection_set_exit_on_close(bus, FALSE);  // the reference is never given back
}

}  // namespace

struct AppShell::Native {
    GdkScreen* screen = nullptr;  // watched for changes of its monitors, once GTK runs
    SourceId screen_change;       // the timeout that handles the latest change, if pending
};

AppShell::AppShell() : native_(std::make_unique<Native>()) {}

AppShell::~AppShell() {
    // The screen is GDK's and stays: nothing of ours is called from it once we are gone.
    if (native_->screen != nullptr) g_signal_handlers_disconnect_by_data(native_->screen, this);
}

namespace {

gboolean handle_screen_change(gpointer data) {
    auto* shell = static_cast<AppShell*>(data);
    shell->native().screen_change.forget();
    shell->screen_changed();
    return G_SOURCE_REMOVE;
}

// A change of the screen comes as several signals (monitors-changed, size-changed, again
// when a window manager applies its own configuration): handled once they have settled.
void on_screen_changed(GdkScreen*, gpointer data) {
    AppShell::Native& native = static_cast<AppShell*>(data)->native();
    native.screen_change.reset(g_timeout_add(SCREEN_CHANGE_SETTLE_MS, &handle_screen_change, data));
}

}  // namespace

std::unique_ptr<Shell> create_shell() { return std::make_unique<AppShell>(); }

Result<void> AppShell::start_impl(const AppContext& context) {
    const std::string name(context.identity.product_name);
    g_set_prgname(name.c_str());
    g_set_application_name(name.c_str());
    // Only X11 lets a window be placed and input be recorded.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        // The display GTK tried: the one in the environment (no --display is ever passed).
        const gchar* display = g_getenv("DISPLAY");
        if (display == nullptr || *display == '\0') {
            return fail(ErrorKind::ShellStart, "nenhum display X11 disponível (DISPLAY não definido)");
        }
        return fail(ErrorKind::ShellStart, "não foi possível abrir o display X11 \"" + std::string(display) + "\"");
    }
    end_with_the_display(gdk_display_get_default());
    outlive_the_session_bus();
    keep_desktop_published(gdk_screen_get_default());
    // Monitors added, removed or resized: the window may have to come back into view.
    native_->screen = gdk_screen_get_default();
    g_signal_connect(native_->screen, "monitors-changed", G_CALLBACK(&on_screen_changed), this);
    g_signal_connect(native_->screen, "size-changed", G_CALLBACK(&on_screen_changed), this);
    if (!is_plain_folder_name(context.identity.identifier)) {
        return fail(ErrorKind::ShellStart,
                    "identificador da aplicação inválido: \"" + std::string(context.identity.identifier) + "\"");
    }
    return {};
}

void AppShell::post_impl(std::function<void()> task) {
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void AppShell::run_loop_impl() { gtk_main(); }

void AppShell::quit_impl() { gtk_main_quit(); }

}  // namespace tapburn::platform
