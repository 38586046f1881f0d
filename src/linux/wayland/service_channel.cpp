// The channel to the counting service, on the listener thread around a GLib main context
// of its own: the socket is one source of it, the compositor's keyboard settings and the
// desktop's pointer settings more, and a timer once a second that looks whether the
// screen changed. Batches wake the thread at most every 100 ms.

#include "linux/wayland/service_channel.hpp"

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <memory>
#include <thread>
#include <variant>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib-unix.h>

#include "core/inputd/inputd_protocol.hpp"
#include "core/inputd/inputd_reconnect.hpp"
#include "linux/wayland/compositor_keyboard.hpp"
#include "linux/wayland/desktop_pointer_settings.hpp"
#include "linux/handles.hpp"

namespace tapburn::platform {

namespace {

using namespace inputd;

// How often the screen is looked at: until the shell first publishes it, often, since the
// service can place no pointer before (motion before it counts nothing, as when the
// program reads the devices itself); then once a second, for changes.
constexpr guint SCREEN_FIRST_CHECK_MS = 50;
constexpr guint SCREEN_CHECK_MS = 1000;

// A connected socket, or -1 when nobody is there to connect to.
int connect_to(const std::string& path) {
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return -1;
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class ServiceChannel {
public:
    ServiceChannel(int fd, const EventCallback& callback, const DesktopGeometryFeed& desktop,
                   const std::string& compositor, const LibinputObserver& observer)
        : fd_(fd), callback_(callback), desktop_(desktop), compositor_(compositor), observer_(observer) {}

    // In this order: everything with a source in the context, the socket, then the
    // context, which is let go of last.
    ~ServiceChannel() {
        keyboard_.reset();
        pointer_settings_.reset();
        socket_source_.reset();
        screen_timer_.reset();
        loop_.reset();
        ::close(fd_);
        if (context_) g_main_context_pop_thread_default(context_.get());
    }

    ServiceChannel(const ServiceChannel&) = delete;
    ServiceChannel& operator=(const ServiceChannel&) = delete;

    // After run: whether the service took this program, and why it refused it, if it did.
    bool accepted() const noexcept { return accepted_; }
    std::optional<RefusalReason> refusal() const noexcept { return refusal_; }

    Result<void> run() {
        context_.reset(g_main_context_new());
        g_main_context_push_thread_default(context_.get());
        keyboard_ = std::make_unique<CompositorKeyboard>(context_.get(), compositor_, [this] { send_settings(); });
        pointer_settings_ = desktop_pointer_settings([this] { send_settings(); });
        if (!send(encode(Hello{}))) return ended();
        send_settings();
        if (over_) return ended();

        GSource* socket_source = g_unix_fd_source_new(fd_, G_IO_IN);
        GUnixFDSourceFunc readable = &ServiceChannel::on_readable;
        g_source_set_callback(socket_source, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(readable)),
                              this, nullptr);
        socket_source_ = attach(socket_source, context_.get());
        watch_screen(screen_ ? SCREEN_CHECK_MS : SCREEN_FIRST_CHECK_MS);

        loop_.reset(g_main_loop_new(context_.get(), FALSE));
        g_main_loop_run(loop_.get());  // until the service refuses or ends the channel
        return std::unexpected(failure_.value_or(listener_error(ListenerFailure::ServiceRefused)));
    }

private:
    std::unexpected<Error> ended() const { return std::unexpected(listener_error(ListenerFailure::ServiceRefused)); }

    bool send(const std::vector<std::uint8_t>& bytes) {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t sent = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) return false;
            at += static_cast<std::size_t>(sent);
        }
        return true;
    }

    void send_settings() {
        Settings settings;
        settings.repeat = keyboard_->repeat();
        settings.no_repeat = keyboard_->no_repeat();
        settings.screen = desktop_.changed_since(desktop_seen_).value_or(screen_.value_or(DesktopGeometry{0, 0, 0}));
        if (settings.screen == DesktopGeometry{0, 0, 0}) settings.screen.reset();
        screen_ = settings.screen;
        settings.rules = pointer_settings_->rules();
        if (!send(encode(settings))) {
            quit();
            return;
        }
        if (observer_.settings_applied) {
            observer_.settings_applied(keyboard_->describe() + "; " + pointer_settings_->describe());
        }
    }

    void watch_screen(guint interval_ms) {
        GSource* timer = g_timeout_source_new(interval_ms);
        g_source_set_callback(timer, &ServiceChannel::on_screen_check, this, nullptr);
        screen_timer_ = attach(timer, context_.get());  // replaces the one before
    }

    static gboolean on_screen_check(gpointer self) {
        auto* channel = static_cast<ServiceChannel*>(self);
        std::uint64_t seen = channel->desktop_seen_;
        if (!channel->desktop_.changed_since(seen)) return G_SOURCE_CONTINUE;
        const bool first = !channel->screen_;
        channel->send_settings();
        if (first) channel->watch_screen(SCREEN_CHECK_MS);  // replaces this source
        return first ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }

    static gboolean on_readable(int, GIOCondition, gpointer self) {
        static_cast<ServiceChannel*>(self)->read();
        return G_SOURCE_CONTINUE;
    }

    void read() {
        std::uint8_t buffer[16 * 1024];
        while (true) {
            const std::size_t room = std::min(sizeof buffer, reader_.room());
            const ssize_t got = ::recv(fd_, buffer, room, MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0 || !reader_.feed({buffer, static_cast<std::size_t>(got)})) {
                quit();  // the service has gone
                return;
            }
            while (true) {
                auto frame = reader_.next();
                if (!frame) {
                    quit();
                    return;
                }
                if (!*frame) break;
                if (!receive(**frame)) return;
            }
        }
    }

    // False once the channel is over.
    bool receive(const Frame& frame) {
        auto message = decode_service_message(frame);
        if (!message) {
            quit();  // the service is not checked by its word alone either
            return false;
        }
        if (const auto* batch = std::get_if<Batch>(&*message)) {
            for (std::uint32_t i = 0; i < batch->key_presses; ++i) callback_(InputEvent::of(InputKind::KeyPressed));
            for (std::uint32_t i = 0; i < batch->button_presses; ++i) {
                callback_(InputEvent::of(InputKind::ButtonPressed));
            }
            for (const Position& position : batch->positions) callback_(InputEvent::move(position.x, position.y));
            return true;
        }
        if (const auto* refused = std::get_if<Refused>(&*message)) {
            refusal_ = refused->reason;
            if (refused->reason == RefusalReason::NoReadableDevice) {
                notify_input_unreadable();
                failure_ = listener_error(ListenerFailure::NoReadableDevice);
            }
            quit();
            return false;
        }
        accepted_ = true;
        return true;
    }

    void quit() {
        over_ = true;
        if (loop_) g_main_loop_quit(loop_.get());
        socket_source_.reset();  // may be from its own callback
    }

    int fd_;
    const EventCallback& callback_;
    const DesktopGeometryFeed& desktop_;
    const std::string& compositor_;
    const LibinputObserver& observer_;
    FrameReader reader_{MAX_SERVICE_BODY};
    std::uint64_t desktop_seen_ = 0;
    std::optional<DesktopGeometry> screen_;
    std::optional<Error> failure_;
    std::optional<RefusalReason> refusal_;
    bool accepted_ = false;
    bool over_ = false;
    std::unique_ptr<CompositorKeyboard> keyboard_;
    std::unique_ptr<DesktopPointerSettings> pointer_settings_;
    Owned<GMainContext> context_;
    Owned<GMainLoop> loop_;
    Source socket_source_;
    Source screen_timer_;
};

}  // namespace

std::optional<Result<void>> watch_service(const EventCallback& callback, const DesktopGeometryFeed& desktop,
                                          const std::string& compositor, const std::string& path,
                                          const LibinputObserver& observer) {
    int fd = connect_to(path);
    if (fd < 0) return std::nullopt;
    // The service there once is waited for when it goes (restarted by its socket) or
    // refuses for a while (another user in front): the counts go on into the same record
    // when it serves again. The line is said once for each time counting stops.
    ReconnectBackoff backoff;
    bool said = false;
    while (true) {
        std::optional<RefusalReason> refusal;
        Result<void> ended = std::unexpected(listener_error(ListenerFailure::ServiceRefused));
        if (fd >= 0) {
            ServiceChannel channel{fd, callback, desktop, compositor, observer};
            ended = channel.run();
            if (channel.accepted()) {
                backoff.served();
                said = false;
            }
            refusal = channel.refusal();
        }
        const auto wait = backoff.ended(refusal);
        if (!wait) return ended;
        if (!said && !ended) {
            const std::string line = listener_error_line(ended.error());
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
            said = true;
        }
        std::this_thread::sleep_for(*wait);
        fd = connect_to(path);
    }
}

}  // namespace tapburn::platform
