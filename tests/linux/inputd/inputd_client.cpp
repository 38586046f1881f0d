// The program's side of the counting service's protocol, as a tool for the booted-systemd
// suite (tests/linux/booted.sh): connects to a socket path, sends Hello and Settings, and
// prints one line per message from the service, as it comes:
//   accepted                   Accepted
//   refused REASON             Refused, with the reason's name (NoSession, NotInFront, ...)
//   batch KEYS CLICKS POINTS   Batch: key presses, button presses, pointer positions
//   closed                     the service closed the connection
//   open after N s             still open when the wait ended (--seconds N)
//   bad message                what the program would refuse (the tool then stops)
//
//   inputd_client SOCKET [--seconds N]
//
// Exits 0 once closed or the wait is over, 1 on a bad message, 2 when it cannot connect.
// Linked without the compiler's shared runtime, so that one build runs in the roots of
// Debian 12 and 13 alike.

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/inputd/inputd_protocol.hpp"

namespace {

using namespace tapburn::inputd;

const char* reason_name(RefusalReason reason) {
    switch (reason) {
    case RefusalReason::NoSession: return "NoSession";
    case RefusalReason::NotInFront: return "NotInFront";
    case RefusalReason::NotLocal: return "NotLocal";
    case RefusalReason::NotUserSession: return "NotUserSession";
    case RefusalReason::Busy: return "Busy";
    case RefusalReason::BadMessage: return "BadMessage";
    case RefusalReason::VersionMismatch: return "VersionMismatch";
    case RefusalReason::NoLogind: return "NoLogind";
    case RefusalReason::NoReadableDevice: return "NoReadableDevice";
    }
    return "unknown";
}

bool send_all(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Settings as a desktop session would send them: a repeat, a screen.
Settings session_settings() {
    Settings settings;
    settings.repeat = {500, 25};
    settings.screen = tapburn::DesktopGeometry{1920, 1080, 1};
    return settings;
}

int usage() {
    std::fprintf(stderr, "usage: inputd_client SOCKET [--seconds N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) return usage();
    const std::string path = argv[1];
    int seconds = -1;  // until the service closes
    if (argc == 4) {
        if (std::string_view{argv[2]} != "--seconds") return usage();
        seconds = std::atoi(argv[3]);
        if (seconds < 0) return usage();
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof address.sun_path) return usage();
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::printf("cannot connect: %s\n", std::strerror(errno));
        return 2;
    }
    // A peer refused at once may find the connection closed before Settings: what the
    // service said is read below all the same.
    if (send_all(fd, encode(Hello{}))) send_all(fd, encode(session_settings()));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    FrameReader reader{MAX_SERVICE_BODY};
    std::vector<std::uint8_t> buffer(HEADER_BYTES + MAX_SERVICE_BODY);
    for (;;) {
        int timeout = -1;
        if (seconds >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                std::printf("open after %d s\n", seconds);
                return 0;
            }
            timeout = static_cast<int>(left.count());
        }
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, timeout);
        if (polled < 0 && errno == EINTR) continue;
        if (polled == 0) continue;  // the deadline, above
        const ssize_t got = ::recv(fd, buffer.data(), reader.room(), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            std::printf("closed\n");
            return 0;
        }
        if (!reader.feed({buffer.data(), static_cast<std::size_t>(got)})) {
            std::printf("bad message\n");
            return 1;
        }
        for (;;) {
            auto frame = reader.next();
            if (!frame) {
                std::printf("bad message\n");
                return 1;
            }
            if (!*frame) break;
            const auto message = decode_service_message(**frame);
            if (!message) {
                std::printf("bad message\n");
                return 1;
            }
            if (std::holds_alternative<Accepted>(*message)) {
                std::printf("accepted\n");
            } else if (const auto* refused = std::get_if<Refused>(&*message)) {
                std::printf("refused %s\n", reason_name(refused->reason));
            } else if (const auto* batch = std::get_if<Batch>(&*message)) {
                std::printf("batch %u %u %zu\n", batch->key_presses, batch->button_presses, batch->positions.size());
            }
        }
    }
}
