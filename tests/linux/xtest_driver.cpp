// Drives an X server for the end-to-end tests: injects input through XTest, asks a
// window to close, paints a wallpaper. Steps come from the command line:
//
//   m X Y        pointer to (X, Y)           kd|ku|k KEYSYM   key down / up / both
//   bd|bu|b N    button N down / up / both   sleep MS         wait
//   after MS     the X server itself holds the next key, button or motion event back
//                MS after the one before (XTest's delay): a key held for an exact time,
//                however late this process runs
//   flood N X Y [CHUNK PAUSE_US]
//                N mixed events near (X, Y), optionally CHUNK at a time with a pause
//                between chunks; prints what they should add up to
//   close XID    sends WM_DELETE_WINDOW      wallpaper        gradient root background
//   unfocus      keyboard focus to whatever window is under the pointer (none: the root)
//   focus XID    keyboard focus to that window (0: the root window itself)
//   work SECONDS KEYS CLICKS MOVES LEFT TOP RIGHT BOTTOM
//                a user at work, paced by the clock: KEYS key taps, CLICKS clicks of
//                button 1 and MOVES pointer moves a second (fractions allowed), each
//                key and button held 60 ms; the pointer walks from where it is in steps
//                of exactly 5 px inside the rectangle (into it first, if it is outside);
//                prints what was sent: {"keys","clicks","moves","pixels","seconds"}
//   catch LEFT TOP RIGHT BOTTOM
//                an input-only window of this client over the rectangle that takes
//                motion, keys and buttons, as another program's window on a desktop
//                does: each event goes out to a client at once, and with it what the
//                server holds for RECORD. Its events are read and dropped during
//                `work`; it lives until this process ends
//   firstmap TITLE
//                prints "watching", then waits for the first top-level window titled
//                TITLE to be mapped and prints "mapped X Y WIDTH HEIGHT": where the
//                server had it at that moment
//
// Every step is flushed and synced before the next (but for a step followed by `after`,
// which goes out together with it), so the order on the server is the order given.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace {

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "xtest_driver: %s\n", why.c_str());
    std::exit(2);
}

long number(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 0);
    if (end == text || *end != '\0') fail(std::string("not a number: ") + text);
    return value;
}

unsigned keycode(Display* display, const char* name) {
    const KeySym sym = XStringToKeysym(name);
    if (sym == NoSymbol) fail(std::string("unknown keysym: ") + name);
    const KeyCode code = XKeysymToKeycode(display, sym);
    if (code == 0) fail(std::string("keysym not on the keyboard: ") + name);
    return code;
}

// 100 of every 1000: key down/up, two moves of 5 px (3-4-5 triangle), button 1 and
// button 3 down/up, one wheel step (button 4 down/up). Travel is a whole number of
// pixels, so the expected figures are exact.
void flood(Display* display, long total, int x, int y, long chunk, long pause_us) {
    const unsigned key = keycode(display, "a");
    long keys = 0, clicks = 0, wheels = 0, moves = 0, events = 0;
    bool at_origin = true;  // the caller has put the pointer at (x, y)
    const auto start = std::chrono::steady_clock::now();
    while (events < total) {
        switch (events % 10) {
        case 0:
            XTestFakeKeyEvent(display, key, True, 0);
            ++keys;
            break;
        case 1: XTestFakeKeyEvent(display, key, False, 0); break;
        case 2:
        case 3:
            at_origin = !at_origin;
            XTestFakeMotionEvent(display, -1, at_origin ? x : x + 3, at_origin ? y : y + 4, 0);
            ++moves;
            break;
        case 4:
            XTestFakeButtonEvent(display, 1, True, 0);
            ++clicks;
            break;
        case 5: XTestFakeButtonEvent(display, 1, False, 0); break;
        case 6:
            XTestFakeButtonEvent(display, 3, True, 0);
            ++clicks;
            break;
        case 7: XTestFakeButtonEvent(display, 3, False, 0); break;
        case 8:
            XTestFakeButtonEvent(display, 4, True, 0);
            ++wheels;
            break;
        case 9: XTestFakeButtonEvent(display, 4, False, 0); break;
        }
        ++events;
        if (chunk > 0 && events % chunk == 0) {
            XSync(display, False);
            std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
        } else if (events % 1000 == 0) {
            XFlush(display);
        }
    }
    XSync(display, False);
    const auto injected = std::chrono::steady_clock::now();
    const double wall = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::printf(
        "{\"events\":%ld,\"keys\":%ld,\"clicks\":%ld,\"wheels\":%ld,\"moves\":%ld,\"pixels\":%ld,"
        "\"inject_seconds\":%.6f,\"done_at\":%.6f}\n",
        events, keys, clicks, wheels, moves, moves * 5, std::chrono::duration<double>(injected - start).count(), wall);
    std::fflush(stdout);
}

// Twelve directions whose steps are all exactly 5 px long (3-4-5 triangles), in turn
// around the circle: the walk's travel is a whole number of pixels.
constexpr int STEPS[12][2] = {{5, 0},  {4, 3},   {3, 4},   {0, 5},  {-3, 4}, {-4, 3},
                              {-5, 0}, {-4, -3}, {-3, -4}, {0, -5}, {3, -4}, {4, -3}};

// Events this client's `catch` window received: read and dropped.
void drop_events(Display* display) {
    XEvent event;
    while (XPending(display) > 0) XNextEvent(display, &event);
}

Window catch_input(Display* display, int left, int top, int right, int bottom) {
    if (right <= left || bottom <= top) fail("catch: empty rectangle");
    XSetWindowAttributes attributes{};
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    attributes.override_redirect = True;
    const Window window = XCreateWindow(display, DefaultRootWindow(display), left, top,
                                        static_cast<unsigned>(right - left + 1),
                                        static_cast<unsigned>(bottom - top + 1), 0, 0, InputOnly, CopyFromParent,
                                        CWEventMask | CWOverrideRedirect, &attributes);
    XMapRaised(display, window);
    return window;
}

void work(Display* display, double seconds, double keys, double clicks, double moves, int left, int top, int right,
          int bottom) {
    using Clock = std::chrono::steady_clock;
    const unsigned key = keycode(display, "a");
    const Window root = DefaultRootWindow(display);
    Window unused_window = 0;
    int x = 0, y = 0, unused = 0;
    unsigned unused_mask = 0;
    XQueryPointer(display, root, &unused_window, &unused_window, &x, &y, &unused, &unused, &unused_mask);
    const auto inside = [&](int px, int py) { return px >= left && px <= right && py >= top && py <= bottom; };
    const auto distance2 = [&](int px, int py) {
        const long dx = px - (left + right) / 2, dy = py - (top + bottom) / 2;
        return dx * dx + dy * dy;
    };

    const auto start = Clock::now();
    const auto at = [&](double t) {
        return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t));
    };
    constexpr double HOLD = 0.060;
    constexpr double NONE = std::numeric_limits<double>::infinity();
    // The time of a stream's first event, half a period in, or of its next one; none
    // at or after the end.
    const auto first = [&](double rate, double phase) {
        return rate > 0 && phase / rate < seconds ? phase / rate : NONE;
    };
    const auto after = [&](double t, double rate) { return t + 1.0 / rate < seconds ? t + 1.0 / rate : NONE; };
    double next_key = first(keys, 0.5), key_up = NONE;
    double next_click = first(clicks, 0.37), click_up = NONE;
    double next_move = first(moves, 0.5);
    long sent_keys = 0, sent_clicks = 0, sent_moves = 0;
    int heading = 0;
    for (;;) {
        // Releases HOLD after their presses, even past the end: nothing is left held.
        const double t = std::min({next_key, key_up, next_click, click_up, next_move});
        if (t == NONE) break;
        std::this_thread::sleep_until(at(t));
        if (t == key_up) {
            XTestFakeKeyEvent(display, key, False, 0);
            key_up = NONE;
        } else if (t == click_up) {
            XTestFakeButtonEvent(display, 1, False, 0);
            click_up = NONE;
        } else if (t == next_key) {
            XTestFakeKeyEvent(display, key, True, 0);
            ++sent_keys;
            key_up = t + HOLD;
            next_key = after(t, keys);
        } else if (t == next_click) {
            XTestFakeButtonEvent(display, 1, True, 0);
            ++sent_clicks;
            click_up = t + HOLD;
            next_click = after(t, clicks);
        } else {
            // A slow turn every 25 steps; at the rectangle's edge (or outside it) the
            // heading that leads nearest its centre.
            if (sent_moves % 25 == 24) heading = (heading + 1) % 12;
            if (!inside(x + STEPS[heading][0], y + STEPS[heading][1])) {
                for (int h = 0; h < 12; ++h) {
                    if (distance2(x + STEPS[h][0], y + STEPS[h][1]) <
                        distance2(x + STEPS[heading][0], y + STEPS[heading][1])) {
                        heading = h;
                    }
                }
            }
            x += STEPS[heading][0];
            y += STEPS[heading][1];
            XTestFakeMotionEvent(display, -1, x, y, 0);
            ++sent_moves;
            next_move = after(t, moves);
        }
        XSync(display, False);
        drop_events(display);
    }
    std::printf("{\"keys\":%ld,\"clicks\":%ld,\"moves\":%ld,\"pixels\":%ld,\"seconds\":%.3f}\n", sent_keys, sent_clicks,
                sent_moves, sent_moves * 5, std::chrono::duration<double>(Clock::now() - start).count());
    std::fflush(stdout);
}

void close_window(Display* display, Window window) {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    message.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &message);
}

// A diagonal blue-to-orange gradient, published the way compositors look for it.
void wallpaper(Display* display) {
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const int width = DisplayWidth(display, screen);
    const int height = DisplayHeight(display, screen);
    const Pixmap pixmap = XCreatePixmap(display, root, width, height, DefaultDepth(display, screen));
    const GC gc = XCreateGC(display, pixmap, 0, nullptr);
    for (int row = 0; row < height; row += 4) {
        const double t = static_cast<double>(row) / height;
        const auto channel = [t](int from, int to) { return static_cast<unsigned long>(from + (to - from) * t); };
        XSetForeground(display, gc, (channel(0x2a, 0xd0) << 16) | (channel(0x5a, 0x70) << 8) | channel(0xa5, 0x40));
        XFillRectangle(display, pixmap, gc, 0, row, width, 4);
    }
    XFreeGC(display, gc);
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
        XChangeProperty(display, root, XInternAtom(display, name, False), XA_PIXMAP, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pixmap), 1);
    }
    XSetWindowBackgroundPixmap(display, root, pixmap);
    XClearWindow(display, root);
    XSetCloseDownMode(display, RetainPermanent);  // the pixmap outlives this process
}

// Follows every top-level window from its creation through each configure, so the
// place printed is the one the map happened at, not what a later query would find.
void first_map(Display* display, const std::string& title) {
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    std::printf("watching\n");
    std::fflush(stdout);
    // A window may be gone by the time its name is asked for.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    struct Place {
        int x, y, width, height;
    };
    std::map<Window, Place> places;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
            const XCreateWindowEvent& e = event.xcreatewindow;
            places[e.window] = {e.x, e.y, e.width, e.height};
        } else if (event.type == ConfigureNotify && event.xconfigure.event == root) {
            const XConfigureEvent& e = event.xconfigure;
            places[e.window] = {e.x, e.y, e.width, e.height};
        } else if (event.type == DestroyNotify) {
            places.erase(event.xdestroywindow.window);
        } else if (event.type == MapNotify && event.xmap.event == root) {
            char* name = nullptr;
            const bool named = XFetchName(display, event.xmap.window, &name) != 0 && name != nullptr;
            const bool wanted = named && title == name;
            if (name != nullptr) XFree(name);
            const auto place = places.find(event.xmap.window);
            if (wanted && place != places.end()) {
                const Place& p = place->second;
                std::printf("mapped %d %d %d %d\n", p.x, p.y, p.width, p.height);
                std::fflush(stdout);
                return;
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) fail("cannot open the display");
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) fail("no XTEST");

    unsigned long delay = 0;  // for the next event only
    const auto take_delay = [&delay] { return std::exchange(delay, 0); };
    for (int i = 1; i < argc; ++i) {
        const std::string step = argv[i];
        const auto arg = [&](int n) -> const char* {
            if (i + n >= argc) fail("missing argument for " + step);
            return argv[i + n];
        };
        if (step == "m") {
            XTestFakeMotionEvent(display, -1, static_cast<int>(number(arg(1))), static_cast<int>(number(arg(2))),
                                 take_delay());
            i += 2;
        } else if (step == "kd" || step == "ku" || step == "k") {
            const unsigned code = keycode(display, arg(1));
            if (step != "ku") XTestFakeKeyEvent(display, code, True, take_delay());
            if (step != "kd") XTestFakeKeyEvent(display, code, False, take_delay());
            i += 1;
        } else if (step == "bd" || step == "bu" || step == "b") {
            const auto button = static_cast<unsigned>(number(arg(1)));
            if (step != "bu") XTestFakeButtonEvent(display, button, True, take_delay());
            if (step != "bd") XTestFakeButtonEvent(display, button, False, take_delay());
            i += 1;
        } else if (step == "after") {
            delay = static_cast<unsigned long>(number(arg(1)));
            i += 1;
        } else if (step == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(number(arg(1))));
            i += 1;
        } else if (step == "flood") {
            const bool paced = i + 5 < argc && std::isdigit(static_cast<unsigned char>(argv[i + 4][0]));
            flood(display, number(arg(1)), static_cast<int>(number(arg(2))), static_cast<int>(number(arg(3))),
                  paced ? number(arg(4)) : 0, paced ? number(arg(5)) : 0);
            i += paced ? 5 : 3;
        } else if (step == "close") {
            close_window(display, static_cast<Window>(number(arg(1))));
            i += 1;
        } else if (step == "unfocus") {
            XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
        } else if (step == "focus") {
            const auto window = static_cast<Window>(number(arg(1)));
            XSetInputFocus(display, window != 0 ? window : DefaultRootWindow(display), RevertToPointerRoot,
                           CurrentTime);
            i += 1;
        } else if (step == "work") {
            const auto real = [&](int n) {
                char* end = nullptr;
                const double value = std::strtod(arg(n), &end);
                if (end == arg(n) || *end != '\0' || value < 0) fail(std::string("not a rate: ") + arg(n));
                return value;
            };
            work(display, real(1), real(2), real(3), real(4), static_cast<int>(number(arg(5))),
                 static_cast<int>(number(arg(6))), static_cast<int>(number(arg(7))), static_cast<int>(number(arg(8))));
            i += 8;
        } else if (step == "wallpaper") {
            wallpaper(display);
        } else if (step == "catch") {
            catch_input(display, static_cast<int>(number(arg(1))), static_cast<int>(number(arg(2))),
                        static_cast<int>(number(arg(3))), static_cast<int>(number(arg(4))));
            i += 4;
        } else if (step == "firstmap") {
            first_map(display, arg(1));
            i += 1;
        } else {
            fail("unknown step: " + step);
        }
        // An event timed by `after` goes out with the one before it, unsynced: the X server
        // then times it from that event, and this process's own lateness plays no part.
        if (i + 1 < argc && std::string_view{argv[i + 1]} == "after") continue;
        XSync(display, False);
    }
    XCloseDisplay(display);
    return 0;
}
