// The global input hook of a Wayland session, through libinput's udev backend.
//
// Everything runs on the listener thread, around a GLib main context of its own:
// libinput's descriptor is one source of it (seat_devices.cpp, which opens the devices
// read-only, applies the desktop's settings to them and reduces their events), logind's
// PropertiesChanged signal for the session another, the compositor's keyboard settings
// (compositor_keyboard.cpp) and the desktop's pointer settings (desktop_pointer_settings.hpp)
// more, and while a key is held a timer for its next repeat. This file makes the key
// repeats a held key would make, and closes the devices while the session is not the
// active one.

#include "linux/wayland/input_libinput.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <gio/gio.h>
#include <glib-unix.h>

#include "core/input/key_repeat.hpp"
#include "linux/wayland/compositor_keyboard.hpp"
#include "linux/wayland/dbus_call.hpp"
#include "linux/wayland/desktop_pointer_settings.hpp"
#include "linux/process.hpp"
#include "linux/seat/seat_devices.hpp"

namespace tapburn::platform {

namespace {

// A repeat is counted once its instant lies this far behind the clock with no release
// read: a release stamped before the instant but read a little later (a busy machine)
// still prevents it, as the event times say it should.
constexpr gint64 REPEAT_READ_ALLOWANCE_US = 100'000;

constexpr int LOGIND_TIMEOUT_MS = 2000;

// --- The listener ----------------------------------------------------------------------

class LibinputListener {
public:
    LibinputListener(const EventCallback& callback, const DesktopGeometryFeed& desktop, const std::string& compositor,
                     const LibinputObserver& observer)
        : callback_(callback), desktop_(desktop), compositor_(compositor), observer_(observer) {}

    LibinputListener(const LibinputListener&) = delete;
    LibinputListener& operator=(const LibinputListener&) = delete;

    // In this order: the timer before the seat its callback reads, everything with a
    // source in the context before the context, which is let go of last.
    ~LibinputListener() {
        repeat_timer_.reset();
        seat_.reset();
        keyboard_.reset();
        pointer_settings_.reset();
        if (system_bus_ && subscription_ != 0) g_dbus_connection_signal_unsubscribe(system_bus_.get(), subscription_);
        system_bus_.reset();
        loop_.reset();
        if (context_) g_main_context_pop_thread_default(context_.get());
    }

    Result<void> run() {
        // Signal subscriptions and the descriptor watch are dispatched in the context
        // that is the thread's default when they are made: ours, iterated only here.
        context_.reset(g_main_context_new());
        g_main_context_push_thread_default(context_.get());

        seat_ = std::make_unique<SeatDevices>(
            context_.get(),
            SeatHandlers{[this](std::uint32_t code, bool pressed, std::uint64_t time) { key(code, pressed, time); },
                         [this](const DeviceEvent& event) { device_event(event); },
                         [this](int change) { device_count_changed(change); }},
            [this](const PointerDevice& device) { return pointer_settings_->for_device(device); });
        if (!seat_->create()) return std::unexpected(listener_error(ListenerFailure::BackendUnavailable));

        // The settings first: the devices opened below take them at once.
        keyboard_ = std::make_unique<CompositorKeyboard>(context_.get(), compositor_, [this] { settings_changed(); });
        pointer_settings_ = desktop_pointer_settings([this] { settings_changed(); });
        repeater_.set_settings(keyboard_->repeat());
        GSource* timer = g_source_new(&REPEAT_TIMER, sizeof(GSource));
        g_source_set_callback(timer, &LibinputListener::on_repeat_due, this, nullptr);
        repeat_timer_ = attach(timer, context_.get());
        if (observer_.settings_applied) observer_.settings_applied(describe_settings());

        // Without logind (or a session of ours in it) the session counts as active.
        const bool active = watch_session().value_or(true);
        if (active) {
            if (auto started = start_reading(); !started) return started;
        }

        loop_.reset(g_main_loop_new(context_.get(), FALSE));
        g_main_loop_run(loop_.get());  // ends only when reading could not start after a switch back
        return std::unexpected(*late_failure_);
    }

private:
    // Assigns the seat, which opens every device on it, and judges whether any could
    // be read. Done once, when the session is first active.
    Result<void> start_reading() {
        switch (seat_->start(std::string{libinput_seat(environment("XDG_SEAT"))})) {
        case SeatDevices::Start::BackendUnavailable:
            return std::unexpected(listener_error(ListenerFailure::BackendUnavailable));
        case SeatDevices::Start::NoReadableDevice:
            notify_input_unreadable();
            return std::unexpected(listener_error(ListenerFailure::NoReadableDevice));
        case SeatDevices::Start::Reading: break;
        }
        return {};
    }

    void device_event(const DeviceEvent& event) {
        if (auto desktop = desktop_.changed_since(desktop_seen_)) pointer_.set_desktop(*desktop);
        if (auto input = map_device_event(event, pointer_)) callback_(*input);
    }

    // --- Keys and their repeats ---

    void key(std::uint32_t code, bool pressed, std::uint64_t time) {
        if (pressed) {
            repeats(repeater_.press(code, keyboard_->key_repeats(code), time));
            callback_(InputEvent::of(InputKind::KeyPressed));
        } else {
            repeats(repeater_.release(code, time));
            callback_(InputEvent::of(InputKind::KeyReleased));
        }
        schedule_repeat();
    }

    // Each repeat is a key press, as the X server's repeats are.
    void repeats(std::uint64_t count) {
        for (std::uint64_t i = 0; i < count; ++i) callback_(InputEvent::of(InputKind::KeyPressed));
    }

    // The timer wakes the thread only while a key repeats.
    void schedule_repeat() {
        const auto next = repeater_.next_repeat_us();
        g_source_set_ready_time(repeat_timer_.get(),
                                next ? static_cast<gint64>(*next) + REPEAT_READ_ALLOWANCE_US : gint64{-1});
    }

    static gboolean dispatch_timer(GSource* source, GSourceFunc callback, gpointer self) {
        g_source_set_ready_time(source, -1);  // until scheduled again
        return callback(self);
    }
    static inline GSourceFuncs REPEAT_TIMER{nullptr, nullptr, &LibinputListener::dispatch_timer,
                                            nullptr, nullptr, nullptr};

    static gboolean on_repeat_due(gpointer data) {
        auto* self = static_cast<LibinputListener*>(data);
        self->seat_->dispatch();  // a release already written goes first
        const gint64 settled = std::max<gint64>(0, g_get_monotonic_time() - REPEAT_READ_ALLOWANCE_US);
        self->repeats(self->repeater_.advance(static_cast<std::uint64_t>(settled)));
        self->schedule_repeat();
        return G_SOURCE_CONTINUE;
    }

    // --- Devices and the desktop's settings ---

    // The compositor's keyboard or the desktop's pointer settings changed: keys pressed
    // from now on repeat with the new timing, and every device takes the new settings.
    void settings_changed() {
        repeater_.set_settings(keyboard_->repeat());
        seat_->apply_settings();
        if (observer_.settings_applied) observer_.settings_applied(describe_settings());
    }

    std::string describe_settings() const { return keyboard_->describe() + "; " + pointer_settings_->describe(); }

    void device_count_changed(int change) {
        if (change > 0) {
            ++devices_;
        } else if (devices_ > 0) {
            --devices_;
        }
        if (observer_.devices_changed) observer_.devices_changed(devices_);
    }

    // --- The session's Active property ---

    // Finds our logind session and follows its Active property; its value now, or
    // nothing if there is no logind or no session to follow.
    std::optional<bool> watch_session() {
        system_bus_.reset(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr));
        if (!system_bus_) return std::nullopt;
        // A system bus that restarts must not end the program (GLib's default for this
        // shared connection): the session keeps the last Active it was seen with.
        g_dbus_connection_set_exit_on_close(system_bus_.get(), FALSE);
        if (!find_session()) return std::nullopt;
        // Subscribed before the first read, so that no change falls in between.
        subscription_ = g_dbus_connection_signal_subscribe(
            system_bus_.get(), LOGIND, DBUS_PROPERTIES, "PropertiesChanged", session_path_.c_str(), LOGIND_SESSION,
            G_DBUS_SIGNAL_FLAGS_NONE, &LibinputListener::on_properties_changed, this, nullptr);
        return read_active();
    }

    // XDG_SESSION_ID names the session when the session's launcher set it; "auto" is
    // the caller's session or else the user's graphical one (programs started by the
    // user's service manager belong to no session themselves).
    bool find_session() {
        const std::string id{environment("XDG_SESSION_ID").value_or("")};
        Owned<GVariant> reply = call_dropping_error(
            system_bus_.get(), LOGIND, LOGIND_MANAGER_PATH, LOGIND_MANAGER, "GetSession",
            g_variant_new("(s)", id.empty() ? "auto" : id.c_str()), "(o)", LOGIND_TIMEOUT_MS);
        if (!reply) {
            reply = call_dropping_error(system_bus_.get(), LOGIND, LOGIND_MANAGER_PATH, LOGIND_MANAGER,
                                        "GetSessionByPID", g_variant_new("(u)", static_cast<guint32>(getpid())), "(o)",
                                        LOGIND_TIMEOUT_MS);
        }
        if (!reply) return false;
        const char* path = nullptr;
        g_variant_get(reply.get(), "(&o)", &path);
        session_path_ = path;
        return true;
    }

    std::optional<bool> read_active() {
        const Owned<GVariant> value = property_dropping_error(system_bus_.get(), LOGIND, session_path_.c_str(),
                                                              LOGIND_SESSION, "Active", LOGIND_TIMEOUT_MS);
        if (!value) return std::nullopt;
        std::optional<bool> active;
        if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) {
            active = g_variant_get_boolean(value.get()) != FALSE;
        }
        return active;
    }

    static void on_properties_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                                      GVariant* parameters, gpointer self) {
        static_cast<LibinputListener*>(self)->properties_changed(parameters);
    }

    void properties_changed(GVariant* parameters) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
        const Owned<GVariant> changed{g_variant_get_child_value(parameters, 1)};
        const Owned<GVariant> invalidated{g_variant_get_child_value(parameters, 2)};
        std::optional<bool> active;
        gboolean value = FALSE;
        if (g_variant_lookup(changed.get(), "Active", "b", &value)) {
            active = value != FALSE;
        } else {
            // Announced without its value: ask for it. The array is ours, its strings
            // the variant's.
            const Unique<const char*, g_free> names{g_variant_get_strv(invalidated.get(), nullptr)};
            for (const char** name = names.get(); *name != nullptr; ++name) {
                if (std::string_view{*name} == "Active") active = read_active();
            }
        }
        if (active) set_active(*active);
    }

    void set_active(bool active) {
        if (!seat_->started()) {
            // Inactive since the start: the devices are first opened now.
            if (!active) return;
            if (auto started = start_reading(); !started) {
                late_failure_ = started.error();
                g_main_loop_quit(loop_.get());
            }
            return;
        }
        if (seat_->set_reading(active)) schedule_repeat();
    }

    const EventCallback& callback_;
    const DesktopGeometryFeed& desktop_;
    const std::string& compositor_;
    const LibinputObserver& observer_;

    std::unique_ptr<SeatDevices> seat_;
    std::size_t devices_ = 0;
    PointerTracker pointer_;
    std::unique_ptr<CompositorKeyboard> keyboard_;
    std::unique_ptr<DesktopPointerSettings> pointer_settings_;
    KeyRepeater repeater_;
    Source repeat_timer_;
    std::uint64_t desktop_seen_ = 0;

    Owned<GMainContext> context_;
    Owned<GMainLoop> loop_;
    Ref<GDBusConnection> system_bus_;
    guint subscription_ = 0;
    std::string session_path_;
    std::optional<Error> late_failure_;
};

}  // namespace

LinuxInputSource session_input_source() {
    return choose_linux_input_source(environment("XDG_SESSION_TYPE"), environment("WAYLAND_DISPLAY"));
}

DesktopGeometryFeed& desktop_geometry_feed() {
    static DesktopGeometryFeed feed;
    return feed;
}

Result<void> watch_libinput(const EventCallback& callback, const DesktopGeometryFeed& desktop,
                            const std::string& compositor, const LibinputObserver& observer) {
    LibinputListener listener{callback, desktop, compositor, observer};
    return listener.run();
}

bool notify_input_unreadable() {
    const Ref<GDBusConnection> bus{g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)};
    if (!bus) return false;
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("tapburn"));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
    GVariant* parameters = g_variant_new(
        "(susssasa{sv}i)", "tapburn", 0u, "tapburn", "O tapburn não consegue ler o teclado e o mouse",
        "Nesta sessão Wayland, nem o serviço de contagem tapburn-inputd nem o tapburn conseguem ler os "
        "dispositivos de entrada, "
        "e teclas, cliques e movimentos do mouse não serão contados. "
        "Veja como permitir na seção “Wayland sessions” do README do tapburn.",
        nullptr, &hints, -1);
    const Owned<GVariant> reply = call_dropping_error(bus.get(), "org.freedesktop.Notifications",
                                                      "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                                      "Notify", parameters, "(u)", 5000, /*start=*/true);
    return reply != nullptr;
}

}  // namespace tapburn::platform
