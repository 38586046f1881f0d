// Times a program from exec to its first paint: starts it, then polls until a mapped
// top-level window titled TITLE shows colour R,G,B at (X, Y), prints the seconds
// elapsed and ends the program (and its helper processes) again.
//
//   first_paint [--hold] TITLE X Y R G B PROGRAM [ARGS...]
//
// With --hold it prints "SECONDS PID" once the paint is seen and leaves the program
// running until its own standard input closes, so that a caller can go on measuring
// the same run (memory, idle CPU) with no second start.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "linux/handles.hpp"

namespace {

using tapburn::platform::Unique;

int ignore_errors(Display*, XErrorEvent*) { return 0; }  // windows come and go

Window find_window(Display* display, const char* title) {
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return 0;
    const Unique<Window, XFree> list{children};
    for (unsigned i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        char* fetched = nullptr;
        if (XFetchName(display, children[i], &fetched) && fetched != nullptr) {
            const Unique<char, XFree> name{fetched};
            if (std::strcmp(name.get(), title) == 0) found = children[i];
        }
    }
    return found;
}

unsigned channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    while ((mask & 1) == 0) {
        mask >>= 1;
        pixel >>= 1;
    }
    return static_cast<unsigned>(pixel & mask);
}

// XDestroyImage is a macro: the image's own release.
void destroy_image(XImage* image) { XDestroyImage(image); }

bool shows(Display* display, Window window, int x, int y, const unsigned (&rgb)[3]) {
    const Unique<XImage, destroy_image> image{XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap)};
    if (image == nullptr) return false;
    const unsigned long pixel = XGetPixel(image.get(), 0, 0);
    const unsigned got[3] = {channel(pixel, image->red_mask), channel(pixel, image->green_mask),
                             channel(pixel, image->blue_mask)};
    for (int i = 0; i < 3; ++i) {
        if (got[i] + 2 < rgb[i] || got[i] > rgb[i] + 2) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool hold = argc > 1 && std::strcmp(argv[1], "--hold") == 0;
    if (hold) {
        --argc;
        ++argv;
    }
    if (argc < 8) {
        std::fprintf(stderr, "usage: first_paint [--hold] TITLE X Y R G B PROGRAM [ARGS...]\n");
        return 2;
    }
    const char* title = argv[1];
    const int x = std::atoi(argv[2]);
    const int y = std::atoi(argv[3]);
    const unsigned rgb[3] = {static_cast<unsigned>(std::atoi(argv[4])), static_cast<unsigned>(std::atoi(argv[5])),
                             static_cast<unsigned>(std::atoi(argv[6]))};
    const Unique<Display, XCloseDisplay> display{XOpenDisplay(nullptr)};
    if (display == nullptr) {
        std::fprintf(stderr, "first_paint: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(&ignore_errors);

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);  // the program and its web processes, to end them together
        execvp(argv[7], argv + 7);
        _exit(127);
    }
    setpgid(child, child);

    double elapsed = -1;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        const Window window = find_window(display.get(), title);
        if (window != 0 && shows(display.get(), window, x, y, rgb)) {
            elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            break;
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (hold && elapsed >= 0) {
        std::printf("%.4f %d\n", elapsed, static_cast<int>(child));
        std::fflush(stdout);
        char sink[64];
        while (read(STDIN_FILENO, sink, sizeof sink) > 0) {
        }
    }
    kill(-child, SIGTERM);
    waitpid(child, nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(-child, SIGKILL);  // whatever of the group is left
    if (elapsed < 0) {
        std::fprintf(stderr, "first_paint: no paint seen\n");
        return 1;
    }
    if (!hold) std::printf("%.4f\n", elapsed);
    return 0;
}
