// Baseline for the Linux measurements: the least a WebKitGTK program can be that
// shows the panel's empty dark page in a 200 x 630 window at the panel's place.
//
//   bare_webview [always|never]   WebKit's hardware-acceleration policy (default: WebKit's)

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

int main(int argc, char** argv) {
    gdk_set_allowed_backends("x11");
    gtk_init(&argc, &argv);

    WebKitSettings* settings = webkit_settings_new();
    if (argc > 1 && std::strcmp(argv[1], "always") == 0) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
    } else if (argc > 1 && std::strcmp(argv[1], "never") == 0) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    GtkWidget* view = webkit_web_view_new_with_settings(settings);
    g_object_unref(settings);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare-webview");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_widget_set_size_request(view, 200, 630);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                              "<!doctype html><html><body style=\"margin:0;background:#121212\"></body></html>",
                              "about:blank");
    gtk_widget_show_all(window);
    gtk_window_move(GTK_WINDOW(window), 1670, 50);
    gtk_main();
    return 0;
}
