// Runs a program on a fake seat: keyboards and mice from devices/ that libinput's udev
// backend finds and reads, or finds and cannot open. For end-to-end tests of the
// program itself on a machine without /dev/input, e.g. its "no readable device" path:
//   fake_seat --unreadable keyboard:20 --unreadable mouse:21 -- tapburn
// Ends with the program's exit status (128 + signal if a signal ended it); SIGTERM and
// SIGINT are passed on to the program.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "fake_seat.hpp"

namespace {

volatile sig_atomic_t child = 0;

void pass_on(int signal) {
    if (child > 0) kill(child, signal);
}

int usage(const char* self) {
    std::fprintf(stderr, "usage: %s [--unreadable] KIND:NUMBER ... -- COMMAND [ARGUMENT...]\n", self);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using tapburn::testing_support::FakeSeat;
    FakeSeat::run_under_preload(argv);

    int command = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view{argv[i]} == "--") {
            command = i + 1;
            break;
        }
    }
    if (command == 0 || command >= argc) return usage(argv[0]);

    FakeSeat seat{TAPBURN_FAKE_DEVICES};
    try {
        bool readable = true;
        for (int i = 1; i < command - 1; ++i) {
            const std::string word = argv[i];
            if (word == "--unreadable") {
                readable = false;
                continue;
            }
            const auto colon = word.find(':');
            if (colon == std::string::npos) return usage(argv[0]);
            seat.add(word.substr(0, colon), std::stoi(word.substr(colon + 1)), readable);
            readable = true;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fake_seat: %s\n", e.what());
        return 2;
    }

    for (const auto& [name, value] : seat.environment(TAPBURN_EVDEV_SHIM)) setenv(name.c_str(), value.c_str(), 1);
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
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
