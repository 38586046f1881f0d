// The global input hook of a Wayland session, through libinput's udev backend.
//
// Everything runs on the listener thread, around a GLib main context of its own:
// libinput's descriptor is one source of it, logind's PropertiesChanged signal for the
// session another, the compositor's keyboard settings (compositor_keyboard.cpp) and the
// desktop's pointer settings (desktop_pointer_settings.cpp) more, and while a key is held
// a timer for its next repeat. libinput does the reading, the pointer acceleration and
// the hotplug; this file opens devices for it (read-only), applies the desktop's
// settings to them, reduces its events to DeviceEvents, makes the key repeats a held key
// would make, and closes the devices while the session is not the active one.

#include "linux/input_libinput.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gio/gio.h>
#include <glib-unix.h>
#include <libinput.h>
#include <libudev.h>

#include "core/key_repeat.hpp"
#include "linux/compositor_keyboard.hpp"
#include "linux/desktop_pointer_settings.hpp"
#include "linux/process.hpp"

namespace tapburn::platform {

namespace {

Error failure(LibinputFailure code) { return key_hook_error(static_cast<std::uint32_t>(code)); }

// --- Devices --------------------------------------------------------------------------

// How the opens went: every device libinput wanted, and those we could open; the nodes
// read at any time so far, and those refused since the devices were last opened anew.
struct OpenCounts {
    unsigned attempted = 0;
    unsigned opened = 0;
    std::set<std::string> read;
    std::set<std::string> refused;

    // A node read before cannot be opened now: its access is still to come back.
    bool access_pending() const {
        return std::ranges::any_of(refused, [this](const std::string& node) { return read.contains(node); });
    }
};

// Read-only whatever libinput asks for: the program never writes to a device (no LEDs)
// and never grabs one, so the compositor and every other reader see all input.
int open_restricted(const char* path, int /*flags*/, void* user_data) {
    auto* counts = static_cast<OpenCounts*>(user_data);
    ++counts->attempted;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        counts->refused.insert(path);
        return -error;
    }
    ++counts->opened;
    counts->read.insert(path);
    return fd;
}

void close_restricted(int fd, void* /*user_data*/) { ::close(fd); }

constexpr libinput_interface DEVICE_ACCESS{open_restricted, close_restricted};

// libinput logs to stderr by default; the listener's one error line is all we print.
void silent_log(libinput*, libinput_log_priority, const char*, va_list) {}

bool pressed(libinput_button_state state) { return state == LIBINPUT_BUTTON_STATE_PRESSED; }

DeviceEvent button(bool down) {
    return {down ? DeviceEventKind::ButtonPressed : DeviceEventKind::ButtonReleased, 0.0, 0.0};
}

// One libinput event as far as the statistics care. Absolute positions are taken as
// fractions of the device's range (transformed to a width of 1).
DeviceEvent reduce(libinput_event* event) {
    switch (libinput_event_get_type(event)) {
    case LIBINPUT_EVENT_KEYBOARD_KEY: {
        auto* key = libinput_event_get_keyboard_event(event);
        const bool down = libinput_event_keyboard_get_key_state(key) == LIBINPUT_KEY_STATE_PRESSED;
        return {down ? DeviceEventKind::KeyPressed : DeviceEventKind::KeyReleased, 0.0, 0.0};
    }
    case LIBINPUT_EVENT_POINTER_BUTTON:
        return button(pressed(libinput_event_pointer_get_button_state(libinput_event_get_pointer_event(event))));
    case LIBINPUT_EVENT_POINTER_MOTION: {
        auto* pointer = libinput_event_get_pointer_event(event);
        return {DeviceEventKind::Motion, libinput_event_pointer_get_dx(pointer),
                libinput_event_pointer_get_dy(pointer)};
    }
    case LIBINPUT_EVENT_POINTER_MOTION_ABSOLUTE: {
        auto* pointer = libinput_event_get_pointer_event(event);
        return {DeviceEventKind::MotionAbsolute, libinput_event_pointer_get_absolute_x_transformed(pointer, 1),
                libinput_event_pointer_get_absolute_y_transformed(pointer, 1)};
    }
    // LIBINPUT_EVENT_POINTER_AXIS repeats each of these for older clients: not counted twice.
    case LIBINPUT_EVENT_POINTER_SCROLL_WHEEL:
    case LIBINPUT_EVENT_POINTER_SCROLL_FINGER:
    case LIBINPUT_EVENT_POINTER_SCROLL_CONTINUOUS:
        return {DeviceEventKind::Scroll, 0.0, 0.0};
    // A tablet's pen moves the cursor to where it points, and its tip and buttons
    // click: compositors hand them to clients that know no tablets as pointer input.
    case LIBINPUT_EVENT_TABLET_TOOL_AXIS: {
        auto* tool = libinput_event_get_tablet_tool_event(event);
        return {DeviceEventKind::MotionAbsolute, libinput_event_tablet_tool_get_x_transformed(tool, 1),
                libinput_event_tablet_tool_get_y_transformed(tool, 1)};
    }
    case LIBINPUT_EVENT_TABLET_TOOL_TIP:
        return button(libinput_event_tablet_tool_get_tip_state(libinput_event_get_tablet_tool_event(event)) ==
                      LIBINPUT_TABLET_TOOL_TIP_DOWN);
    case LIBINPUT_EVENT_TABLET_TOOL_BUTTON:
        return button(pressed(libinput_event_tablet_tool_get_button_state(libinput_event_get_tablet_tool_event(event))));
    default:
        return {};
    }
}

// --- Settings applied to devices --------------------------------------------------------

bool can_tap(libinput_device* device) { return libinput_device_config_tap_get_finger_count(device) > 0; }

PointerDevice pointer_device(libinput_device* device) {
    const char* name = libinput_device_get_name(device);
    return {libinput_device_get_id_vendor(device), libinput_device_get_id_product(device),
            name != nullptr ? std::string_view{name} : std::string_view{}, can_tap(device)};
}

// The desktop's settings on one device; whatever the desktop leaves unset, or the device
// cannot do, goes back to libinput's default for the device.
void apply_pointer_settings(libinput_device* device, const PointerSettings& settings) {
    if (can_tap(device)) {
        const libinput_config_tap_state tap =
            settings.tap_to_click ? (*settings.tap_to_click ? LIBINPUT_CONFIG_TAP_ENABLED : LIBINPUT_CONFIG_TAP_DISABLED)
                                  : libinput_device_config_tap_get_default_enabled(device);
        libinput_device_config_tap_set_enabled(device, tap);
    }
    if (libinput_device_config_accel_is_available(device) == 0) return;
    libinput_config_accel_profile profile = libinput_device_config_accel_get_default_profile(device);
    if (settings.profile == AccelProfile::Flat) profile = LIBINPUT_CONFIG_ACCEL_PROFILE_FLAT;
    if (settings.profile == AccelProfile::Adaptive) profile = LIBINPUT_CONFIG_ACCEL_PROFILE_ADAPTIVE;
    if ((libinput_device_config_accel_get_profiles(device) & profile) != 0) {
        libinput_device_config_accel_set_profile(device, profile);
    }
    libinput_device_config_accel_set_speed(
        device, settings.speed.value_or(libinput_device_config_accel_get_default_speed(device)));
}

// Back in front, a device read before may not be readable yet (its access is given back
// a moment later): the devices are opened again after 0.25 s, 0.5 s, 1 s... up to 8 times
// (about a minute in all).
constexpr guint ACCESS_RETRY_FIRST_MS = 250;
constexpr int ACCESS_RETRIES = 8;

// A repeat is counted once its instant lies this far behind the clock with no release
// read: a release stamped before the instant but read a little later (a busy machine)
// still prevents it, as the event times say it should.
constexpr gint64 REPEAT_READ_ALLOWANCE_US = 100'000;

// --- D-Bus helpers ---------------------------------------------------------------------

// A synchronous method call; the reply, or nothing on any error. Services that are
// not running are not started for it unless `start` says so.
GVariant* call(GDBusConnection* bus, const char* name, const char* path, const char* interface,
               const char* method, GVariant* parameters, const char* reply_type, int timeout_ms,
               bool start = false) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, name, path, interface, method, parameters, G_VARIANT_TYPE(reply_type),
        start ? G_DBUS_CALL_FLAGS_NONE : G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, nullptr, &error);
    if (error != nullptr) g_error_free(error);
    return reply;
}

constexpr const char* LOGIND = "org.freedesktop.login1";
constexpr const char* LOGIND_MANAGER_PATH = "/org/freedesktop/login1";
constexpr const char* LOGIND_MANAGER = "org.freedesktop.login1.Manager";
constexpr const char* LOGIND_SESSION = "org.freedesktop.login1.Session";
constexpr const char* PROPERTIES = "org.freedesktop.DBus.Properties";
constexpr int LOGIND_TIMEOUT_MS = 2000;

// --- The listener ----------------------------------------------------------------------

class LibinputListener {
public:
    LibinputListener(const EventCallback& callback, const DesktopGeometryFeed& desktop, const std::string& compositor,
                     const LibinputObserver& observer)
        : callback_(callback), desktop_(desktop), compositor_(compositor), observer_(observer) {}

    LibinputListener(const LibinputListener&) = delete;
    LibinputListener& operator=(const LibinputListener&) = delete;

    ~LibinputListener() {
        cancel_access_retry();
        if (repeat_timer_ != nullptr) {
            g_source_destroy(repeat_timer_);
            g_source_unref(repeat_timer_);
        }
        keyboard_.reset();
        pointer_settings_.reset();
        for (libinput_device* device : devices_list_) libinput_device_unref(device);
        if (system_bus_ != nullptr) {
            if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(system_bus_, subscription_);
            g_object_unref(system_bus_);
        }
        if (fd_source_ != nullptr) {
            g_source_destroy(fd_source_);
            g_source_unref(fd_source_);
        }
        if (loop_ != nullptr) g_main_loop_unref(loop_);
        if (libinput_ != nullptr) libinput_unref(libinput_);
        if (udev_ != nullptr) udev_unref(udev_);
        if (context_ != nullptr) {
            g_main_context_pop_thread_default(context_);
            g_main_context_unref(context_);
        }
    }

    Result<void> run() {
        // Signal subscriptions and the descriptor watch are dispatched in the context
        // that is the thread's default when they are made: ours, iterated only here.
        context_ = g_main_context_new();
        g_main_context_push_thread_default(context_);

        udev_ = udev_new();
        libinput_ = udev_ != nullptr ? libinput_udev_create_context(&DEVICE_ACCESS, &counts_, udev_) : nullptr;
        if (libinput_ == nullptr) return std::unexpected(failure(LibinputFailure::BackendUnavailable));
        libinput_log_set_handler(libinput_, silent_log);

        // The settings first: the devices opened below take them at once.
        keyboard_ = std::make_unique<CompositorKeyboard>(context_, compositor_, [this] { settings_changed(); });
        pointer_settings_ = std::make_unique<DesktopPointerSettings>([this] { settings_changed(); });
        repeater_.set_settings(keyboard_->repeat());
        repeat_timer_ = g_source_new(&REPEAT_TIMER, sizeof(GSource));
        g_source_set_callback(repeat_timer_, &LibinputListener::on_repeat_due, this, nullptr);
        g_source_attach(repeat_timer_, context_);
        if (observer_.settings_applied) observer_.settings_applied(describe_settings());

        // Without logind (or a session of ours in it) the session counts as active.
        const bool active = watch_session().value_or(true);
        if (active) {
            if (auto started = start_reading(); !started) return started;
        }

        fd_source_ = g_unix_fd_source_new(libinput_get_fd(libinput_), G_IO_IN);
        // A descriptor source calls a GUnixFDSourceFunc through the GSourceFunc slot.
        GUnixFDSourceFunc readable = &LibinputListener::on_readable;
        g_source_set_callback(fd_source_, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(readable)),
                              this, nullptr);
        g_source_attach(fd_source_, context_);

        loop_ = g_main_loop_new(context_, FALSE);
        g_main_loop_run(loop_);  // ends only when reading could not start after a switch back
        return std::unexpected(*late_failure_);
    }

private:
    // Assigns the seat, which opens every device on it, and judges whether any could
    // be read. Done once, when the session is first active.
    Result<void> start_reading() {
        const std::string seat{libinput_seat(environment("XDG_SEAT"))};
        if (libinput_udev_assign_seat(libinput_, seat.c_str()) != 0) {
            return std::unexpected(failure(LibinputFailure::BackendUnavailable));
        }
        seat_assigned_ = true;
        reading_ = true;
        if (counts_.attempted > 0 && counts_.opened == 0) {
            notify_input_unreadable();
            return std::unexpected(failure(LibinputFailure::NoReadableDevice));
        }
        dispatch();
        return {};
    }

    static gboolean on_readable(int /*fd*/, GIOCondition, gpointer self) {
        static_cast<LibinputListener*>(self)->dispatch();
        return G_SOURCE_CONTINUE;
    }

    void dispatch() {
        libinput_dispatch(libinput_);
        while (libinput_event* event = libinput_get_event(libinput_)) {
            handle(event);
            libinput_event_destroy(event);
        }
    }

    void handle(libinput_event* event) {
        switch (libinput_event_get_type(event)) {
        case LIBINPUT_EVENT_DEVICE_ADDED:
            device_added(libinput_event_get_device(event));
            return;
        case LIBINPUT_EVENT_DEVICE_REMOVED:
            device_removed(libinput_event_get_device(event));
            return;
        case LIBINPUT_EVENT_KEYBOARD_KEY:
            key(libinput_event_get_keyboard_event(event));
            return;
        default:
            break;
        }
        if (auto desktop = desktop_.changed_since(desktop_seen_)) pointer_.set_desktop(*desktop);
        if (auto input = map_device_event(reduce(event), pointer_)) callback_(*input);
    }

    // --- Keys and their repeats ---

    void key(libinput_event_keyboard* event) {
        const std::uint32_t code = libinput_event_keyboard_get_key(event);
        const std::uint64_t time = libinput_event_keyboard_get_time_usec(event);
        if (libinput_event_keyboard_get_key_state(event) == LIBINPUT_KEY_STATE_PRESSED) {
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
        g_source_set_ready_time(repeat_timer_,
                                next ? static_cast<gint64>(*next) + REPEAT_READ_ALLOWANCE_US : gint64{-1});
    }

    static gboolean dispatch_timer(GSource* source, GSourceFunc callback, gpointer self) {
        g_source_set_ready_time(source, -1);  // until scheduled again
        return callback(self);
    }
    static inline GSourceFuncs REPEAT_TIMER{nullptr, nullptr, &LibinputListener::dispatch_timer, nullptr, nullptr,
                                               nullptr};

    static gboolean on_repeat_due(gpointer data) {
        auto* self = static_cast<LibinputListener*>(data);
        self->dispatch();  // a release already written goes first
        const gint64 settled = std::max<gint64>(0, g_get_monotonic_time() - REPEAT_READ_ALLOWANCE_US);
        self->repeats(self->repeater_.advance(static_cast<std::uint64_t>(settled)));
        self->schedule_repeat();
        return G_SOURCE_CONTINUE;
    }

    // --- Devices and the desktop's settings ---

    void device_added(libinput_device* device) {
        devices_list_.push_back(libinput_device_ref(device));
        apply_pointer_settings(device, pointer_settings_->for_device(pointer_device(device)));
        device_count_changed(+1);
    }

    void device_removed(libinput_device* device) {
        const auto found = std::find(devices_list_.begin(), devices_list_.end(), device);
        if (found != devices_list_.end()) {
            libinput_device_unref(*found);
            devices_list_.erase(found);
        }
        device_count_changed(-1);
    }

    // The compositor's keyboard or the desktop's pointer settings changed: keys pressed
    // from now on repeat with the new timing, and every device takes the new settings.
    void settings_changed() {
        repeater_.set_settings(keyboard_->repeat());
        for (libinput_device* device : devices_list_) {
            apply_pointer_settings(device, pointer_settings_->for_device(pointer_device(device)));
        }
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
        GError* error = nullptr;
        system_bus_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
        if (system_bus_ == nullptr) {
            g_error_free(error);
            return std::nullopt;
        }
        // A system bus that restarts must not end the program (GLib's default for this
        // shared connection): the session keeps the last Active it was seen with.
        g_dbus_connection_set_exit_on_close(system_bus_, FALSE);
        if (!find_session()) return std::nullopt;
        // Subscribed before the first read, so that no change falls in between.
        subscription_ = g_dbus_connection_signal_subscribe(
            system_bus_, LOGIND, PROPERTIES, "PropertiesChanged", session_path_.c_str(), LOGIND_SESSION,
            G_DBUS_SIGNAL_FLAGS_NONE, &LibinputListener::on_properties_changed, this, nullptr);
        return read_active();
    }

    // XDG_SESSION_ID names the session when the session's launcher set it; "auto" is
    // the caller's session or else the user's graphical one (programs started by the
    // user's service manager belong to no session themselves).
    bool find_session() {
        const std::string id{environment("XDG_SESSION_ID").value_or("")};
        GVariant* reply = call(system_bus_, LOGIND, LOGIND_MANAGER_PATH, LOGIND_MANAGER, "GetSession",
                               g_variant_new("(s)", id.empty() ? "auto" : id.c_str()), "(o)", LOGIND_TIMEOUT_MS);
        if (reply == nullptr) {
            reply = call(system_bus_, LOGIND, LOGIND_MANAGER_PATH, LOGIND_MANAGER, "GetSessionByPID",
                         g_variant_new("(u)", static_cast<guint32>(getpid())), "(o)", LOGIND_TIMEOUT_MS);
        }
        if (reply == nullptr) return false;
        const char* path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        session_path_ = path;
        g_variant_unref(reply);
        return true;
    }

    std::optional<bool> read_active() {
        GVariant* reply = call(system_bus_, LOGIND, session_path_.c_str(), PROPERTIES, "Get",
                               g_variant_new("(ss)", LOGIND_SESSION, "Active"), "(v)", LOGIND_TIMEOUT_MS);
        if (reply == nullptr) return std::nullopt;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        std::optional<bool> active;
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) active = g_variant_get_boolean(value) != FALSE;
        g_variant_unref(value);
        g_variant_unref(reply);
        return active;
    }

    static void on_properties_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                                      GVariant* parameters, gpointer self) {
        static_cast<LibinputListener*>(self)->properties_changed(parameters);
    }

    void properties_changed(GVariant* parameters) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
        GVariant* changed = g_variant_get_child_value(parameters, 1);
        GVariant* invalidated = g_variant_get_child_value(parameters, 2);
        std::optional<bool> active;
        gboolean value = FALSE;
        if (g_variant_lookup(changed, "Active", "b", &value)) {
            active = value != FALSE;
        } else {
            // Announced without its value: ask for it.
            const char** names = g_variant_get_strv(invalidated, nullptr);
            for (const char** name = names; *name != nullptr; ++name) {
                if (std::string_view{*name} == "Active") active = read_active();
            }
            g_free(names);
        }
        g_variant_unref(invalidated);
        g_variant_unref(changed);
        if (active) set_active(*active);
    }

    void set_active(bool active) {
        if (!seat_assigned_) {
            // Inactive since the start: the devices are first opened now.
            if (!active) return;
            if (auto started = start_reading(); !started) {
                late_failure_ = started.error();
                g_main_loop_quit(loop_);
            }
            return;
        }
        if (active == reading_) return;  // announced again
        reading_ = active;
        cancel_access_retry();
        if (active) {
            open_devices_again(0);
            return;
        }
        dispatch();  // what was typed before the switch still counts
        libinput_suspend(libinput_);
        dispatch();  // the devices' removal, with the release of any key held
        schedule_repeat();
    }

    // Opens every device of the seat anew. Finding one that was read before refused (its
    // access comes back a moment after the session does), tries again later.
    void open_devices_again(int attempt) {
        counts_.refused.clear();
        libinput_resume(libinput_);
        dispatch();  // the devices' return
        schedule_repeat();
        if (!counts_.access_pending() || attempt >= ACCESS_RETRIES) return;
        access_retry_ = g_timeout_source_new(ACCESS_RETRY_FIRST_MS << attempt);
        next_attempt_ = attempt + 1;
        g_source_set_callback(access_retry_, &LibinputListener::on_access_retry, this, nullptr);
        g_source_attach(access_retry_, context_);
    }

    static gboolean on_access_retry(gpointer data) {
        auto* self = static_cast<LibinputListener*>(data);
        g_source_unref(self->access_retry_);  // ends with this call
        self->access_retry_ = nullptr;
        self->dispatch();
        libinput_suspend(self->libinput_);  // libinput opens devices only on a resume
        self->dispatch();
        self->open_devices_again(self->next_attempt_);
        return G_SOURCE_REMOVE;
    }

    void cancel_access_retry() {
        if (access_retry_ == nullptr) return;
        g_source_destroy(access_retry_);
        g_source_unref(access_retry_);
        access_retry_ = nullptr;
    }

    const EventCallback& callback_;
    const DesktopGeometryFeed& desktop_;
    const std::string& compositor_;
    const LibinputObserver& observer_;

    OpenCounts counts_;
    udev* udev_ = nullptr;
    libinput* libinput_ = nullptr;
    bool seat_assigned_ = false;
    bool reading_ = false;  // the seat's devices are open (not suspended for another session)
    std::size_t devices_ = 0;
    std::vector<libinput_device*> devices_list_;  // one reference each
    PointerTracker pointer_;
    std::unique_ptr<CompositorKeyboard> keyboard_;
    std::unique_ptr<DesktopPointerSettings> pointer_settings_;
    KeyRepeater repeater_;
    GSource* repeat_timer_ = nullptr;
    std::uint64_t desktop_seen_ = 0;

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GSource* fd_source_ = nullptr;
    GDBusConnection* system_bus_ = nullptr;
    guint subscription_ = 0;
    std::string session_path_;
    std::optional<Error> late_failure_;
    GSource* access_retry_ = nullptr;  // the next opening of the devices, while one is due
    int next_attempt_ = 0;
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
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_error_free(error);
        return false;
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("tapburn"));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
    GVariant* parameters = g_variant_new(
        "(susssasa{sv}i)", "tapburn", 0u, "tapburn", "O tapburn não consegue ler o teclado e o mouse",
        "Nesta sessão Wayland, o tapburn não tem permissão para ler os dispositivos de entrada, "
        "e teclas, cliques e movimentos do mouse não serão contados. "
        "Veja como permitir na seção “Wayland sessions” do README do tapburn.",
        nullptr, &hints, -1);
    GVariant* reply = call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify", parameters, "(u)", 5000, /*start=*/true);
    g_object_unref(bus);
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
}

}  // namespace tapburn::platform
