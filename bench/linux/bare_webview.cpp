// Baselines for the Linux measurements: the least a WebKitGTK program can be that
// shows a dark page in a 200 x 630 window at the panel's place.
//
//   bare_webview [always|never] [ask|paint|paint-data|meter]
//
// always|never: WebKit's hardware-acceleration policy (default: WebKit's own).
// ask: the page also does the least an idle panel must do: once a second it sends one
// message to the program, which answers a JSON array of four numbers, and writes the
// first one into a text node only when it differs from what is shown (it never does,
// so nothing is repainted).
// paint: the least a panel must do while the user works: once a second, from its own
// timer and with no message to the program, the page writes seven new figures, each as
// a fresh text node (the cheap way in WebKitGTK). The window is of the panel's kind: an
// RGBA visual and a transparent web view behind a page with rounded corners.
// paint-data: the same, but each figure written into the `data` of the text node on
// screen, which keeps WebKitGTK's display-refresh monitor ticking.
// meter: the floor for an exact meter with a web panel: `paint`, plus a thread that
// records every key, button and motion event of the display through RECORD and counts
// them under a mutex, as an exact meter must; the page never asks for the counts.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "linux/handles.hpp"

namespace {

using tapburn::platform::Ref;
using tapburn::platform::Unique;

constexpr const char* EMPTY_PAGE = "<!doctype html><html><body style=\"margin:0;background:#121212\"></body></html>";

constexpr const char* ASKING_PAGE =
    "<!doctype html><html><body style=\"margin:5px;background:#121212;color:#fff\">"
    "<div id=\"figure\">0</div><script>"
    "const shown = document.getElementById('figure').firstChild;"
    "setInterval(async () => {"
    "  const reply = await window.webkit.messageHandlers.bare.postMessage({cmd: 'get_stats', args: {}});"
    "  const text = String(reply[0]);"
    "  if (shown.data !== text) shown.data = text;"
    "}, 1000);"
    "</script></body></html>";

// Seven figures a second from the page's own timer; WRITE is how one goes on screen.
#define PAINTING_PAGE(WRITE)                                                                          \
    "<!doctype html><html><body style=\"margin:5px;background:#121212;border-radius:10px;color:#fff;" \
    "font:15px monospace;text-align:center\"><div style=\"margin-top:140px;font-size:20px\">0</div>"  \
    "<div>0</div><div>0</div><div>0</div><div>0</div><div>0</div><div>0</div><script>"                \
    "const shown = [...document.querySelectorAll('div')];"                                            \
    "let n = 0;"                                                                                      \
    "setInterval(() => {"                                                                             \
    "  n += 1;"                                                                                       \
    "  [n * 0.0047, n * 5, n * 0.0025, n * 3, n * 0.003, n * 0.079, n * 0.003]"                       \
    "    .forEach((v, i) => { const s = String(Math.round(v * 1000) / 1000); " WRITE                  \
    " });"                                                                                            \
    "}, 1000);"                                                                                       \
    "</script></body></html>"

// A fresh text node per figure.
constexpr const char* PAINTING_PAGE = PAINTING_PAGE("shown[i].textContent = s;");
// The `data` of the text node on screen.
constexpr const char* PAINTING_DATA_PAGE = PAINTING_PAGE("shown[i].firstChild.data = s;");

// What an exact meter counts: every key, button and motion event of the display.
struct Counts {
    std::mutex lock;
    unsigned long keys = 0, buttons = 0, moves = 0;
};
Counts counts;

void count(XPointer, XRecordInterceptData* given) {
    const Unique<XRecordInterceptData, XRecordFreeData> data{given};
    if (data->category == XRecordFromServer && data->data_len > 0) {
        const int type = data->data[0] & 0x7f;
        const std::lock_guard hold{counts.lock};
        if (type == KeyPress) ++counts.keys;
        else if (type == ButtonPress) ++counts.buttons;
        else if (type == MotionNotify) ++counts.moves;
    }
}

// Records the display's device events on a thread of its own until the process ends:
// a control connection for the context, a data connection that blocks in
// XRecordEnableContext and calls `count` for every event.
void start_listener() {
    Display* control = XOpenDisplay(nullptr);
    Display* data = control ? XOpenDisplay(nullptr) : nullptr;
    int major = 0, minor = 0;
    if (!data || !XRecordQueryVersion(control, &major, &minor)) {
        std::fprintf(stderr, "bare_webview: no display with RECORD\n");
        std::exit(2);
    }
    const Unique<XRecordRange, XFree> range{XRecordAllocRange()};
    range->device_events.first = KeyPress;
    range->device_events.last = MotionNotify;
    XRecordClientSpec all = XRecordAllClients;
    XRecordRange* ranges[] = {range.get()};
    const XRecordContext context = XRecordCreateContext(control, 0, &all, 1, ranges, 1);
    XSync(control, False);
    if (context == 0) {
        std::fprintf(stderr, "bare_webview: no RECORD context\n");
        std::exit(2);
    }
    std::thread([data, context] { XRecordEnableContext(data, context, &count, nullptr); }).detach();
}

// The panel's kind of window: where the page paints nothing, it stays transparent.
gboolean clear_background(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_save(cr);
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
}

gboolean answer(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
    const Ref<JSCValue> value{jsc_value_new_from_json(jsc_value_get_context(message), "[0,0,0,0]")};
    webkit_script_message_reply_return_value(reply, value.get());
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // The listener's connections live on a thread of their own: Xlib's locking on
        // before any connection is opened, as tapburn does.
        if (std::strcmp(argv[i], "meter") == 0) XInitThreads();
    }
    gdk_set_allowed_backends("x11");
    gtk_init(&argc, &argv);

    bool ask = false;
    const char* painting = nullptr;
    bool meter = false;
    const Ref<WebKitSettings> settings{webkit_settings_new()};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "always") == 0) {
            webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                             WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
        } else if (std::strcmp(argv[i], "never") == 0) {
            webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        } else if (std::strcmp(argv[i], "ask") == 0) {
            ask = true;
        } else if (std::strcmp(argv[i], "paint") == 0) {
            painting = PAINTING_PAGE;
        } else if (std::strcmp(argv[i], "paint-data") == 0) {
            painting = PAINTING_DATA_PAGE;
        } else if (std::strcmp(argv[i], "meter") == 0) {
            painting = PAINTING_PAGE;
            meter = true;
        }
    }
    const Ref<WebKitUserContentManager> content{webkit_user_content_manager_new()};
    if (ask) {
        webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "bare", nullptr);
        g_signal_connect(content.get(), "script-message-with-reply-received::bare", G_CALLBACK(answer), nullptr);
    }
    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings.get(), "user-content-manager", content.get(), nullptr));

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare-webview");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_widget_set_size_request(view, 200, 630);
    if (painting) {
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
            gtk_widget_set_visual(window, rgba);
        }
        gtk_widget_set_app_paintable(window, TRUE);
        g_signal_connect(window, "draw", G_CALLBACK(clear_background), nullptr);
        const GdkRGBA clear{0.0, 0.0, 0.0, 0.0};
        webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
    }
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    const char* page = painting ? painting : ask ? ASKING_PAGE : EMPTY_PAGE;
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "about:blank");
    gtk_widget_show_all(window);
    gtk_window_move(GTK_WINDOW(window), 1670, 50);
    if (meter) start_listener();
    gtk_main();
    return 0;
}
