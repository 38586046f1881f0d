#include "linux/process.hpp"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/shell/platform.hpp"
#include "linux/wayland/input_libinput.hpp"

namespace tapburn::platform {

namespace {
// Written once by prepare_process, before the listener thread is started (which orders
// the writes before the thread's reads).
bool threads_ready = false;
LinuxInputSource input_source = LinuxInputSource::X11Record;
std::string wayland_display;
}  // namespace

namespace {
// Standard input, output and error as /dev/null where the process was started without
// them (some launchers and session managers close them). Otherwise the first files and
// connections the process opens would take those numbers, and every line written to
// standard error (its own, the libraries') would go into them: into the X connection,
// which then wedges. Done before any thread runs or anything is opened.
void open_missing_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number: this one, as every lower one is open by now.
        const int null = open("/dev/null", O_RDWR);
        if (null != -1 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}
}  // namespace

void prepare_process() {
    open_missing_standard_streams();

    // The first Xlib call of the process, made once.
    threads_ready = XInitThreads() != 0;

    // The session decides where input is read; the environment that tells is about to
    // change.
    input_source = session_input_source();
    // The compositor, whose keyboard settings the input source follows on a Wayland session.
    if (const char* display = std::getenv("WAYLAND_DISPLAY")) wayland_display = display;
    // Every process of the program talks to the display the window is on: X11 (Xwayland
    // on a Wayland session). The web processes inherit this environment; with
    // WAYLAND_DISPLAY in it their toolkit would open the compositor instead. Changing
    // the environment is safe only here, while no other thread runs.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("WAYLAND_SOCKET");
    setenv("GDK_BACKEND", "x11", 1);

    // JavaScriptCore without its compilers, in this process and in the web processes it
    // starts (they inherit the environment; an environment change is only safe while
    // no other thread runs). The page runs a few lines a second; compiling them in the
    // background, tier after tier, kept the web process's compiler and allocator threads
    // waking several times a second long after the page had settled, for no gain.
    // Without them the engine also maps no writable and executable code memory.
    setenv("JSC_useJIT", "false", 1);
    // One garbage-collector marker, so no pool of helper threads: the page's heap is
    // tiny, and with a helper per core (up to seven) every small collection while the
    // user works woke them all, some ten wake-ups a second for nothing.
    setenv("JSC_numberOfGCMarkers", "1", 1);
}

bool xlib_threads_ready() noexcept { return threads_ready; }

LinuxInputSource process_input_source() noexcept { return input_source; }

const std::string& process_wayland_display() noexcept { return wayland_display; }

void report_startup_failure(std::string_view) {
    // The line on standard error is all this platform gets.
}

void end_process(int status) {
    // At once: the window has closed, and nothing left may keep the process waiting.
    // Exit handlers and static destructors would run beside the listener thread, which
    // never ends, and the libraries' handlers wait on threads of their own (the
    // software renderer's joins its shader cache thread, which runs at the lowest
    // priority). The web processes end when their connections to this process close.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

}  // namespace tapburn::platform
