// What reading input costs the program, from the devices itself and through the counting
// service: a fake mouse moves at a steady rate for a few seconds, and the processes'
// wake-ups (context switches of all their threads) and CPU time (the scheduler's own
// count) over that time are printed, per second. The program is libinput_probe, which
// runs the program's input source into a record as the program does.
//   inputd_cost [SECONDS] [RATE...]       (default 5 s at 60 and 1000 moves a second)
// Run by bench/linux/inputd_cost.sh. This process is the fake seat's testbed: it re-runs
// itself under umockdev's preload library.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>

#include "fake_logind.hpp"
#include "fake_seat.hpp"
#include "linux/handles.hpp"
#include "test_support.hpp"

namespace {

using namespace tapburn::testing_support;

// Context switches and nanoseconds on a CPU, summed over a process's threads.
struct Usage {
    unsigned long long switches = 0;
    unsigned long long cpu_ns = 0;
};

Usage usage(pid_t pid) {
    Usage total;
    if (pid <= 0) return total;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream status{task.path() / "status"};
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                total.switches += std::stoull(line.substr(line.find(':') + 1));
            }
        }
        std::ifstream schedstat{task.path() / "schedstat"};
        unsigned long long on_cpu = 0;
        if (schedstat >> on_cpu) total.cpu_ns += on_cpu;
    }
    return total;
}

pid_t start(std::vector<std::string> args, const Environment& environment, int* stdin_pipe, int* stdout_pipe) {
    GPid pid = 0;
    tapburn::platform::Owned<GError> error;
    if (!spawn(args, {"WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "SWAYSOCK", "XDG_SEAT", "XDG_SESSION_ID"}, environment,
               &pid, stdin_pipe, stdout_pipe, nullptr, tapburn::platform::out(error))) {
        std::fprintf(stderr, "cannot start %s: %s\n", args[0].c_str(), error->message);
        std::exit(1);
    }
    return pid;
}

void end(pid_t pid, int signal_number) {
    if (pid <= 0) return;
    ::kill(pid, signal_number);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) pump(std::chrono::milliseconds(5));
}

struct Figures {
    double program_wakeups = 0, program_cpu = 0, service_wakeups = 0, service_cpu = 0;
    std::string moves;     // what the program says it was handed
    long most_unread = 0;  // events waiting to be read, at most, seen before each frame
};

// What the kernel queues for the fake mouse (REL_X, REL_Y, the two wheels, buttons):
// 8 frames of its largest size (1 + 4 + 7 events), at least 64, to a power of two. A
// reader that lets more wait loses them (SYN_DROPPED).
constexpr long MOUSE_QUEUE_EVENTS = 128;

Figures measure(FakeSeat& seat, FakeLogind& logind, const std::string& work, bool through_service, int rate,
                int seconds, int number) {
    const FakeDevice mouse = seat.add("mouse", number);  // a new node each time: umockdev keeps old ones
    auto environment = seat.environment(EVDEV_SHIM);
    environment.emplace_back("DBUS_SYSTEM_BUS_ADDRESS", logind.address);
    environment.emplace_back("DBUS_SESSION_BUS_ADDRESS", logind.address);
    const std::string socket = work + "/inputd.socket";
    ::unlink(socket.c_str());
    pid_t service = 0;
    if (through_service) {
        std::vector<std::string> args{"/usr/bin/systemd-socket-activate", "-l", socket};
        for (const auto& [name, value] : environment) args.push_back("-E" + name + "=" + value);
        args.emplace_back(TAPBURN_INPUTD);
        service = start(logind.with_records(std::move(args)), {}, nullptr, nullptr);
        struct stat info = {};
        while (::stat(socket.c_str(), &info) != 0) pump(std::chrono::milliseconds(5));
    }
    std::vector<std::string> args{TAPBURN_LIBINPUT_PROBE, "--desktop", "1920", "1080", "1"};
    if (through_service) {
        args.emplace_back("--service");
        args.push_back(socket);
    }
    // Through the service, the program reads no device: it runs as it would, without the
    // fake seat's preloaded libraries (whose threads would add wake-ups of their own).
    int probe_in = -1, probe_out = -1;
    std::vector<std::pair<std::string, std::string>> program_environment = environment;
    if (through_service) {
        program_environment = {{"DBUS_SYSTEM_BUS_ADDRESS", logind.address},
                               {"DBUS_SESSION_BUS_ADDRESS", logind.address}};
    }
    const pid_t probe = start(args, program_environment, &probe_in, &probe_out);
    const pid_t reader = through_service ? service : probe;
    while (!seat.read_by(mouse, reader)) pump(std::chrono::milliseconds(5));
    pump(std::chrono::milliseconds(300));

    EventClock clock;
    const auto step = std::chrono::milliseconds(1000) / rate;
    const Usage program_before = usage(probe), service_before = usage(service);
    const auto start = std::chrono::steady_clock::now();
    long most_unread = 0;
    for (int i = 0; i < rate * seconds; ++i) {
        most_unread = std::max(most_unread, seat.unread_events(mouse));
        // Back and forth: the pointer never rests against an edge.
        const std::int32_t dx = (i / 100) % 2 == 0 ? 3 : -3;
        seat.write_frame(mouse, {input_event{{}, EV_REL, REL_X, dx}, input_event{{}, EV_REL, REL_Y, 0}},
                         clock.next(std::chrono::duration_cast<std::chrono::milliseconds>(step)));
        if (i % 50 == 0) pump(std::chrono::milliseconds(0));
    }
    pump(std::chrono::milliseconds(300));  // the last batch
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const Usage program_after = usage(probe), service_after = usage(service);

    Figures figures;
    figures.most_unread = most_unread;
    figures.program_wakeups = double(program_after.switches - program_before.switches) / elapsed;
    figures.program_cpu = double(program_after.cpu_ns - program_before.cpu_ns) / 1e9 / elapsed * 100.0;
    if (through_service) {
        figures.service_wakeups = double(service_after.switches - service_before.switches) / elapsed;
        figures.service_cpu = double(service_after.cpu_ns - service_before.cpu_ns) / 1e9 / elapsed * 100.0;
    }
    const std::string ask = "moves\n";
    [[maybe_unused]] const ssize_t written = ::write(probe_in, ask.data(), ask.size());
    std::string said;  // everything the probe said: its own lines first, then the answer
    pollfd ready{probe_out, POLLIN, 0};
    while (said.find("moves ") == std::string::npos && ::poll(&ready, 1, 2000) > 0) {
        char chunk[1024];
        const ssize_t got = ::read(probe_out, chunk, sizeof chunk);
        if (got <= 0) break;
        said.append(chunk, static_cast<std::size_t>(got));
    }
    if (const auto at = said.find("moves "); at != std::string::npos) {
        figures.moves = said.substr(at + 6, said.find('\n', at) - at - 6);
    }
    ::close(probe_in);
    end(probe, SIGTERM);
    ::close(probe_out);
    end(service, SIGTERM);
    seat.remove(mouse);
    pump(std::chrono::milliseconds(100));
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    FakeSeat::run_under_preload(argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
    std::vector<int> rates;
    for (int i = 2; i < argc; ++i) rates.push_back(std::atoi(argv[i]));
    if (rates.empty()) rates = {60, 1000};
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: %s [SECONDS] [RATE...]\n", argv[0]);
        return 2;
    }
    char folder[] = "/tmp/tapburn-inputd-cost-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    FakeLogind logind;
    if (!logind.start()) return 1;
    logind.set({{"c1", static_cast<std::uint32_t>(getuid())}}, "c1");
    FakeSeat seat{FAKE_DEVICES};

    std::printf("%-26s %6s %16s %12s %16s %12s %12s  %s\n", "reading", "moves/s", "program wakes/s", "program CPU",
                "service wakes/s", "service CPU", "most unread", "moves handed to the program");
    int number = 40;
    for (const int rate : rates) {
        for (const bool through_service : {false, true}) {
            const Figures f = measure(seat, logind, folder, through_service, rate, seconds, number++);
            std::printf("%-26s %6d %16.1f %11.2f%% ", through_service ? "through tapburn-inputd" : "from the devices",
                        rate, f.program_wakeups, f.program_cpu);
            if (through_service) {
                std::printf("%16.1f %11.2f%%", f.service_wakeups, f.service_cpu);
            } else {
                std::printf("%16s %12s", "-", "-");
            }
            std::printf(" %12ld  %s of %d\n", f.most_unread, f.moves.c_str(), rate * seconds);
            std::fflush(stdout);
        }
    }
    std::printf("most unread: the most events of the mouse waiting to be read; its kernel queue holds %ld\n",
                MOUSE_QUEUE_EVENTS);
    logind.stop();
    ::unlink((std::string(folder) + "/inputd.socket").c_str());
    ::rmdir(folder);
    return 0;
}
