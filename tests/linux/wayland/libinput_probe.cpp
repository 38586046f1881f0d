// Runs the libinput source as the program does - on a listener thread of its own,
// into a statistics record - and answers questions about the record on stdin:
//   stats          -> "stats KEYS CLICKS PIXELS X Y" (X, Y: "-" before the first move;
//                     PIXELS, X, Y with 17 significant digits)
//   moves          -> "moves N": pointer moves the source has delivered so far
//   desktop W H S  -> publishes the screen's size and scale -> "desktop ok|refused"
// and says on its own:
//   devices N      whenever libinput adds or removes a device
//   settings TEXT  once the settings are read, and after each change is applied: the
//                  key repeat and the desktop's pointer settings in force
//   ended          when the listener has ended (after writing its error line on stderr)
// Started with "--desktop W H S" it publishes that geometry before listening; with
// "--service PATH" it counts through the counting service listening at PATH, as the
// program does where the service's socket is, and reads the devices itself only
// when nobody listens there.
// Ends at the end of stdin.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include <unistd.h>

#include "core/input/input_listener.hpp"
#include "core/stats/stats.hpp"
#include "linux/wayland/input_libinput.hpp"
#include "linux/wayland/service_channel.hpp"

namespace {

using namespace tapburn;

// One write per line: lines from the two threads never interleave on the pipe.
void say(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string describe(SharedStats& shared) {
    Stats stats;
    {
        const std::lock_guard lock(shared.mutex);
        stats = shared.stats;
    }
    std::string line = "stats ";
    for (const std::string& word :
         {std::to_string(stats.key_count), std::to_string(stats.click_count), number(stats.mouse_pixels),
          stats.last_x ? number(*stats.last_x) : "-", stats.last_y ? number(*stats.last_y) : "-"}) {
        line.append(word).push_back(' ');
    }
    line.pop_back();
    return line;
}

bool publish(std::istream& words) {
    DesktopGeometry desktop;
    if (!(words >> desktop.width >> desktop.height >> desktop.scale)) return false;
    return platform::desktop_geometry_feed().publish(desktop);
}

}  // namespace

int main(int argc, char** argv) {
    static std::string service;  // the service's socket, if one is to be used
    for (int i = 1; i < argc; ++i) {
        const std::string_view option{argv[i]};
        if (option == "--desktop" && i + 3 < argc) {
            std::istringstream words{std::string(argv[i + 1]) + " " + argv[i + 2] + " " + argv[i + 3]};
            i += 3;
            if (publish(words)) continue;
        } else if (option == "--service" && i + 1 < argc) {
            service = argv[++i];
            continue;
        }
        std::fprintf(stderr, "usage: %s [--desktop WIDTH HEIGHT SCALE] [--service PATH]\n", argv[0]);
        return 2;
    }

    const std::shared_ptr<SharedStats> stats = make_shared_stats();
    static const platform::LibinputObserver observer{
        [](std::size_t devices) { say("devices " + std::to_string(devices)); },
        [](const std::string& settings) { say("settings " + settings); }};
    // Tells a test when every move it wrote has been read, whatever the moves added.
    static std::atomic<std::uint64_t> moves{0};
    std::thread([stats] {
        run_input_listener(stats, [](const EventCallback& callback) {
            const EventCallback counting = [&callback](InputEvent event) {
                if (event.kind == InputKind::PointerMoved) moves.fetch_add(1, std::memory_order_relaxed);
                callback(event);
            };
            const char* compositor = std::getenv("WAYLAND_DISPLAY");
            const std::string display = compositor != nullptr ? compositor : "";
            if (!service.empty()) {
                if (auto served = platform::watch_service(counting, platform::desktop_geometry_feed(), display, service,
                                                          observer)) {
                    return *served;
                }
            }
            return platform::watch_libinput(counting, platform::desktop_geometry_feed(), display, observer);
        });
        say("ended");
    }).detach();

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words{line};
        std::string command;
        words >> command;
        if (command == "stats") {
            say(describe(*stats));
        } else if (command == "moves") {
            say("moves " + std::to_string(moves.load(std::memory_order_relaxed)));
        } else if (command == "desktop") {
            say(publish(words) ? "desktop ok" : "desktop refused");
        } else {
            say("unknown " + command);
        }
    }
    // The listener never returns while it reads: leave without waiting for it.
    std::_Exit(0);
}
