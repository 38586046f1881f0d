// The application shell on Linux: GTK 3 windows hosting WebKitGTK 4.1 web views, on
// the X11 backend (windows can only be placed, and input only recorded, there).
#include <gtk/gtk.h>

#include <string>

#include "core/platform.hpp"

namespace tapburn::platform {

namespace {

// A folder name for the browser profile: one plain path component.
bool is_plain_folder_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

// GTK keeps its state itself.
struct AppShell::Native {};

AppShell::AppShell() : native_(std::make_unique<Native>()) {}
AppShell::~AppShell() = default;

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
