// Runs a program on a fake seat: keyboards and mice from devices/ that libinput's udev
// backend finds and reads, or finds and cannot open. For end-to-end tests of the
// program itself on a machine without /dev/input, e.g. its "no readable device" path:
//   fake_seat --unreadable keyboard:20 --unreadable mouse:21 -- tapburn
// Ends with the program's exit status (128 + signal if a signal ended it); SIGTERM and
// SIGINT are passed on to the program.
//
// With --control SOCKET it also listens on that Unix socket while the program runs and
// takes one command a line, answering each with one line ("ok", or "error WHY"):
//   add KIND NUMBER [unreadable]   plugs devices/KIND in as /dev/input/eventNUMBER
//   remove NUMBER                  unplugs it
//   key NUMBER CODE VALUE [MS]     one key or button event (VALUE 1 down, 0 up), one frame,
//                                  stamped MS after the device's event before (a key
//                                  held for an exact time: its release is written when
//                                  that time comes)
//   tap NUMBER CODE                down, then up: two frames
//   move NUMBER DX DY [TIMES]      relative motion, TIMES frames (default 1)
//   reading NUMBER                 "yes" once the program reads the device (see
//                                  FakeSeat::read_by), else "no"
// Codes are the kernel's (decimal or 0x hex). Each device's events are stamped 30 ms
// (keys) or 20 ms (motion) after its event before, as a steady hand would produce them;
// every device has a clock of its own, so that typing between two moves of a mouse
// leaves the mouse's speed as it is.

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fake_seat.hpp"

namespace {

using tapburn::testing_support::EventClock;
using tapburn::testing_support::EVDEV_SHIM;
using tapburn::testing_support::FAKE_DEVICES;
using tapburn::testing_support::FakeDevice;
using tapburn::testing_support::FakeSeat;

volatile sig_atomic_t child = 0;

void pass_on(int signal) {
    if (child > 0) kill(child, signal);
}

int usage(const char* self) {
    std::fprintf(stderr, "usage: %s [--control SOCKET] [--unreadable] KIND:NUMBER ... -- COMMAND [ARGUMENT...]\n",
                 self);
    return 2;
}

long number(const std::string& word) {
    std::size_t used = 0;
    const long value = std::stol(word, &used, 0);
    if (used != word.size()) throw std::invalid_argument("not a number: " + word);
    return value;
}

// The devices on the seat by number, and the commands of the control socket.
class Controller {
public:
    explicit Controller(FakeSeat& seat) : seat_(seat) {}

    void add(const std::string& kind, int n, bool readable) {
        if (devices_.contains(n)) throw std::runtime_error("event" + std::to_string(n) + " exists");
        devices_.emplace(n, Plugged{seat_.add(kind, n, readable), EventClock{}});
    }

    // One command line; the answer, without its newline.
    std::string run(const std::string& line, pid_t program) {
        std::istringstream in{line};
        std::vector<std::string> words;
        for (std::string word; in >> word;) words.push_back(word);
        try {
            return answer(words, program);
        } catch (const std::exception& e) {
            return std::string("error ") + e.what();
        }
    }

private:
    std::string answer(const std::vector<std::string>& w, pid_t program) {
        const std::string verb = w.empty() ? "" : w[0];
        const auto arguments = [&](std::size_t least, std::size_t most) {
            if (w.size() < least + 1 || w.size() > most + 1) throw std::invalid_argument("arguments of " + verb);
        };
        if (verb == "add") {
            arguments(2, 3);
            if (w.size() == 4 && w[3] != "unreadable") throw std::invalid_argument("unknown " + w[3]);
            add(w[1], static_cast<int>(number(w[2])), w.size() == 3);
            return "ok";
        }
        if (verb == "remove") {
            arguments(1, 1);
            const int n = static_cast<int>(number(w[1]));
            seat_.remove(device(n).device);
            devices_.erase(n);
            return "ok";
        }
        if (verb == "key") {
            arguments(3, 4);
            const auto step = std::chrono::milliseconds(w.size() == 5 ? number(w[4]) : 30);
            if (step.count() < 0) throw std::invalid_argument("a time before the last event");
            key(device(number(w[1])), number(w[2]), number(w[3]), step);
            return "ok";
        }
        if (verb == "tap") {
            arguments(2, 2);
            Plugged& d = device(number(w[1]));
            key(d, number(w[2]), 1);
            key(d, number(w[2]), 0);
            return "ok";
        }
        if (verb == "move") {
            arguments(3, 4);
            Plugged& d = device(number(w[1]));
            const long times = w.size() == 5 ? number(w[4]) : 1;
            for (long i = 0; i < times; ++i) {
                frame(d,
                      {input_event{{}, EV_REL, REL_X, static_cast<std::int32_t>(number(w[2]))},
                       input_event{{}, EV_REL, REL_Y, static_cast<std::int32_t>(number(w[3]))}},
                      std::chrono::milliseconds(20));
            }
            return "ok";
        }
        if (verb == "reading") {
            arguments(1, 1);
            return seat_.read_by(device(number(w[1])).device, program) ? "yes" : "no";
        }
        throw std::invalid_argument("unknown command " + verb);
    }

    struct Plugged {
        FakeDevice device;
        EventClock clock;
    };

    Plugged& device(long n) {
        const auto found = devices_.find(static_cast<int>(n));
        if (found == devices_.end()) throw std::invalid_argument("no device event" + std::to_string(n));
        return found->second;
    }

    void key(Plugged& d, long code, long value, std::chrono::milliseconds step = std::chrono::milliseconds(30)) {
        frame(d, {input_event{{}, EV_KEY, static_cast<std::uint16_t>(code), static_cast<std::int32_t>(value)}}, step);
    }

    void frame(Plugged& d, std::vector<input_event> events, std::chrono::milliseconds step) {
        if (!seat_.write_frame(d.device, std::move(events), d.clock.next(step))) {
            throw std::runtime_error("cannot write to " + d.device.node);
        }
    }

    FakeSeat& seat_;
    std::map<int, Plugged> devices_;
};

// A listening Unix socket at `path`, or -1.
int listen_at(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return -1;
    path.copy(address.sun_path, path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Serves the control socket until the program ends; one client at a time.
void serve(int listener, pid_t program, Controller& controller) {
    // Through syscall(): glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
    const int exited = static_cast<int>(syscall(SYS_pidfd_open, program, 0));
    if (exited < 0) {
        std::perror("fake_seat: pidfd_open");
        return;
    }
    int client = -1;
    std::string pending;
    for (;;) {
        pollfd fds[] = {{exited, POLLIN, 0}, {client >= 0 ? client : listener, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents != 0) break;
        if (fds[1].revents == 0) continue;
        if (client < 0) {
            client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            continue;
        }
        char buffer[512];
        const ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) {
            close(client);
            client = -1;
            pending.clear();
            continue;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string reply = controller.run(pending.substr(0, end), program) + "\n";
            if (write(client, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) break;
        }
    }
    if (client >= 0) close(client);
    close(exited);
}

}  // namespace

int main(int argc, char** argv) {
    FakeSeat::run_under_preload(argv);

    int command = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view{argv[i]} == "--") {
            command = i + 1;
            break;
        }
    }
    if (command == 0 || command >= argc) return usage(argv[0]);

    FakeSeat seat{FAKE_DEVICES};
    Controller controller{seat};
    std::string control;
    try {
        bool readable = true;
        for (int i = 1; i < command - 1; ++i) {
            const std::string word = argv[i];
            if (word == "--unreadable") {
                readable = false;
                continue;
            }
            if (word == "--control" && i + 1 < command - 1) {
                control = argv[++i];
                continue;
            }
            const auto colon = word.find(':');
            if (colon == std::string::npos) return usage(argv[0]);
            controller.add(word.substr(0, colon), std::stoi(word.substr(colon + 1)), readable);
            readable = true;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fake_seat: %s\n", e.what());
        return 2;
    }

    // Listening before the program starts: a client may connect as soon as the path exists.
    int listener = -1;
    if (!control.empty()) {
        listener = listen_at(control);
        if (listener < 0) {
            std::fprintf(stderr, "fake_seat: cannot listen at %s\n", control.c_str());
            return 2;
        }
    }

    for (const auto& [name, value] : seat.environment(EVDEV_SHIM)) setenv(name.c_str(), value.c_str(), 1);
    std::signal(SIGTERM, pass_on);
    std::signal(SIGINT, pass_on);
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[command], argv + command);
        std::perror(argv[command]);
        _exit(127);
    }
    if (pid < 0) {
        std::perror("fork");
        return 2;
    }
    child = pid;
    if (listener >= 0) {
        serve(listener, pid, controller);
        close(listener);
        unlink(control.c_str());
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
