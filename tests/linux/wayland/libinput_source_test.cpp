// The libinput source end to end, without /dev/input: umockdev stands in for evdev
// keyboards and mice (sysfs, device nodes, ioctls, hotplug uevents), evdev_shim.c
// closes what libinput needs beyond it, and libinput_probe runs the source into a
// statistics record that this test reads back. A private D-Bus daemon carries a
// fake logind session and a fake notification server.
//
// This process is the testbed: it re-runs itself under umockdev's preload library,
// which the uevents it sends need (fake_seat.hpp). Events are written with a clock of the test's own
// that advances by exact steps, so libinput's pointer acceleration sees a steady
// speed and reports motion as it is (its factor is exactly 1 at these speeds).

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gio/gio.h>
#include <glib-unix.h>

#include "fake_compositor.hpp"
#include "fake_seat.hpp"
#include "fake_sway.hpp"
#include "linux/handles.hpp"
#include "test_bus.hpp"
#include "test_support.hpp"

namespace {

using namespace tapburn::testing_support;
using tapburn::platform::out;
using tapburn::platform::Owned;
using tapburn::platform::Ref;
using tapburn::platform::Unique;

constexpr const char* PROBE = TAPBURN_LIBINPUT_PROBE;
constexpr auto WAIT = std::chrono::seconds(10);

// --- The private bus: a logind session and a notification server ---------------------

constexpr const char* SERVICES_XML = R"(
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSession"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.login1.Session">
    <property name="Active" type="b" access="read"/>
  </interface>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
  </interface>
</node>)";

constexpr const char* SESSION_ID = "c7";
constexpr const char* SESSION_PATH = "/org/freedesktop/login1/session/c7";

struct Notification {
    std::string app_name;
    std::string icon;
    std::string summary;
    std::string body;
};

// Answers on this thread's default main context, which the test iterates while it waits.
class FakeServices {
public:
    void start() {
        Owned<GError> error;
        ASSERT_TRUE(bus_.start(out(error))) << error->message;
        address = bus_.address();
        info_.reset(g_dbus_node_info_new_for_xml(SERVICES_XML, out(error)));
        ASSERT_NE(info_, nullptr) << error->message;
        static const GDBusInterfaceVTable vtable{&FakeServices::on_call, &FakeServices::on_get, nullptr, {}};
        const std::pair<const char*, int> objects[] = {
            {"/org/freedesktop/login1", 0}, {SESSION_PATH, 1}, {"/org/freedesktop/Notifications", 2}};
        for (const auto& [path, index] : objects) {
            ASSERT_NE(g_dbus_connection_register_object(bus_.connection(), path, info_->interfaces[index], &vtable,
                                                        this, nullptr, out(error)),
                      0u)
                << error->message;
        }
        for (const char* name : {"org.freedesktop.login1", "org.freedesktop.Notifications"}) {
            ASSERT_TRUE(bus_.own(name, out(error))) << error->message;
        }
    }

    void stop() {
        bus_.stop();
        info_.reset();
    }

    void reset() {
        active = true;
        sessions_asked.clear();
        active_reads = 0;
        notifications.clear();
    }

    // Announces a change of the session's Active property, with its value as logind
    // does, or only its name (clients then ask for the value).
    void set_active(bool value, bool with_value = true) {
        active = value;
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        GVariantBuilder invalidated;
        g_variant_builder_init(&invalidated, G_VARIANT_TYPE("as"));
        if (with_value) {
            g_variant_builder_add(&changed, "{sv}", "Active", g_variant_new_boolean(value));
        } else {
            g_variant_builder_add(&invalidated, "s", "Active");
        }
        g_dbus_connection_emit_signal(
            bus_.connection(), nullptr, SESSION_PATH, "org.freedesktop.DBus.Properties", "PropertiesChanged",
            g_variant_new("(sa{sv}as)", "org.freedesktop.login1.Session", &changed, &invalidated), nullptr);
        g_dbus_connection_flush_sync(bus_.connection(), nullptr, nullptr);
    }

    std::string address;
    bool active = true;
    std::vector<std::string> sessions_asked;
    int active_reads = 0;
    std::vector<Notification> notifications;

private:
    static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_pointer) {
        auto* self = static_cast<FakeServices*>(self_pointer);
        const std::string name{method};
        if (name == "GetSession") {
            const char* id = nullptr;
            g_variant_get(parameters, "(&s)", &id);
            self->sessions_asked.emplace_back(id);
            if (std::string_view{id} == SESSION_ID) {
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", SESSION_PATH));
            } else {
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.login1.NoSuchSession",
                                                           "No such session");
            }
        } else if (name == "GetSessionByPID") {
            self->sessions_asked.emplace_back("by-pid");
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.login1.NoSessionForPID",
                                                       "No session for this process");
        } else if (name == "Notify") {
            const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            guint32 replaces = 0;
            g_variant_get_child(parameters, 0, "&s", &app);
            g_variant_get_child(parameters, 1, "u", &replaces);
            g_variant_get_child(parameters, 2, "&s", &icon);
            g_variant_get_child(parameters, 3, "&s", &summary);
            g_variant_get_child(parameters, 4, "&s", &body);
            self->notifications.push_back({app, icon, summary, body});
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
        }
    }

    static GVariant* on_get(GDBusConnection*, const char*, const char*, const char*, const char*, GError**,
                            gpointer self_pointer) {
        auto* self = static_cast<FakeServices*>(self_pointer);
        ++self->active_reads;
        return g_variant_new_boolean(self->active);
    }

    TestBus bus_;
    Unique<GDBusNodeInfo, g_dbus_node_info_unref> info_;
};

FakeServices services;
std::string runtime_dir;  // the test's own XDG_RUNTIME_DIR

// --- Fake devices ----------------------------------------------------------------------

// --- The probe's answers ---------------------------------------------------------------

struct ProbeStats {
    std::uint64_t keys = 0;
    std::uint64_t clicks = 0;
    double pixels = 0.0;
    std::optional<double> x;
    std::optional<double> y;
    friend bool operator==(const ProbeStats&, const ProbeStats&) = default;
};

std::ostream& operator<<(std::ostream& out, const ProbeStats& s) {
    out.precision(17);
    out << "{keys " << s.keys << ", clicks " << s.clicks << ", pixels " << s.pixels << ", at ";
    if (s.x) {
        out << "(" << *s.x << ", " << *s.y << ")}";
    } else {
        out << "nowhere}";
    }
    return out;
}

std::optional<double> position(const std::string& word) {
    if (word == "-") return std::nullopt;
    return std::strtod(word.c_str(), nullptr);
}

// Travel as the record adds it, for a pointer that moves by (dx, dy) inside a width x
// height screen from (x, y).
struct TravelModel {
    double width, height, x, y, pixels;
    void move_by(double dx, double dy) {
        const double nx = std::clamp(x + dx, 0.0, width - 1.0);
        const double ny = std::clamp(y + dy, 0.0, height - 1.0);
        const double ddx = nx - x;
        const double ddy = ny - y;
        pixels += std::sqrt(ddx * ddx + ddy * ddy);
        x = nx;
        y = ny;
    }
};

// --- The fixture -----------------------------------------------------------------------

class LibinputSource : public ::testing::Test {
protected:
    static void SetUpTestSuite() { services.start(); }
    static void TearDownTestSuite() { services.stop(); }

    void SetUp() override {
        services.reset();
        // GLib's test bus unsets it; the fake compositor's socket goes there.
        setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
        char folder[] = "/tmp/tapburn-config-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        config_home_ = folder;
    }

    void TearDown() override {
        stop_probe();
        if (HasFailure()) std::fprintf(stderr, "probe's stderr:\n%s", err_.c_str());
        const Ref<GFile> folder{g_file_new_for_path(config_home_.c_str())};
        remove_tree(folder.get());
    }

    static void remove_tree(GFile* file) {
        const Ref<GFileEnumerator> children{g_file_enumerate_children(
            file, G_FILE_ATTRIBUTE_STANDARD_NAME, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr)};
        if (children != nullptr) {
            GFile* child = nullptr;  // the enumerator's
            while (g_file_enumerator_iterate(children.get(), nullptr, &child, nullptr, nullptr) && child != nullptr) {
                remove_tree(child);
            }
        }
        g_file_delete(file, nullptr, nullptr);
    }

    // Writes a file under the probe's private XDG_CONFIG_HOME, whole, as a settings
    // program saves it: a new file renamed over the old one.
    void write_config(const std::string& relative, const std::string& text) {
        const std::string path = config_home_ + "/" + relative;
        const Owned<char> folder{g_path_get_dirname(path.c_str())};
        ASSERT_EQ(g_mkdir_with_parents(folder.get(), 0700), 0);
        ASSERT_TRUE(g_file_set_contents(path.c_str(), text.c_str(), -1, nullptr)) << path;
    }

    // GNOME's settings, through GLib's key-file backend in the private folder: the
    // schemas are the system's, the values the test's.
    void write_gnome_settings(const std::string& text) { write_config("glib-2.0/settings/keyfile", text); }

    // The probe on a compositor that repeats keys after 500 ms at 25 a second, once it
    // reads `devices` devices, with A held on `keyboard` until it repeats.
    void hold_until_repeating(FakeCompositor& compositor, const FakeDevice& keyboard, std::size_t devices) {
        compositor.set_repeat(25, 500);
        start_probe("1920 1080 1", {{"WAYLAND_DISPLAY", compositor.socket()}});
        expect_devices(devices);
        expect_settings("repeat 500 25 (compositor)");
        key(keyboard, KEY_A, 1);
        ProbeStats now;
        EXPECT_TRUE(wait_until([&] { return (now = stats()).keys >= 3; })) << now;
    }

    // Waits for a "settings" line of the probe that contains `text`.
    void expect_settings(const std::string& text) {
        EXPECT_TRUE(wait_until([&] { return !settings_.empty() && settings_.back().find(text) != std::string::npos; }))
            << "settings: " << (settings_.empty() ? "none reported" : settings_.back()) << ", expected " << text;
    }

    // A key held `hold` long, by the events' time stamps (the release is written when
    // its time comes).
    void hold(const FakeDevice& device, std::uint16_t code, std::chrono::milliseconds hold) {
        key(device, code, 1);
        frame(device, {input_event{{}, EV_KEY, code, 0}}, hold);
    }

    // One finger down on the touchpad and up again `step` later, as a tap.
    void tap_touchpad(const FakeDevice& touchpad) {
        frame(touchpad,
              {input_event{{}, EV_ABS, ABS_MT_SLOT, 0}, input_event{{}, EV_ABS, ABS_MT_TRACKING_ID, ++tracking_id_},
               input_event{{}, EV_ABS, ABS_MT_POSITION_X, 1500}, input_event{{}, EV_ABS, ABS_MT_POSITION_Y, 1000},
               input_event{{}, EV_ABS, ABS_X, 1500}, input_event{{}, EV_ABS, ABS_Y, 1000},
               input_event{{}, EV_KEY, BTN_TOUCH, 1}, input_event{{}, EV_KEY, BTN_TOOL_FINGER, 1}},
              std::chrono::milliseconds(300));
        frame(touchpad,
              {input_event{{}, EV_ABS, ABS_MT_TRACKING_ID, -1}, input_event{{}, EV_KEY, BTN_TOUCH, 0},
               input_event{{}, EV_KEY, BTN_TOOL_FINGER, 0}},
              std::chrono::milliseconds(60));
    }

    FakeDevice add_device(const std::string& kind, int number, bool readable = true,
                          const std::vector<std::uint16_t>& held = {}) {
        return seat_.add(kind, number, readable, held);
    }
    void remove_device(const FakeDevice& device) { seat_.remove(device); }

    // Writes one frame of events, stamped `step` after the last one.
    void frame(const FakeDevice& device, std::initializer_list<input_event> events,
               std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
        ASSERT_TRUE(seat_.write_frame(device, events, clock_.next(step))) << device.node;
    }

    void key(const FakeDevice& device, std::uint16_t code, std::int32_t value) {
        frame(device, {input_event{{}, EV_KEY, code, value}}, std::chrono::milliseconds(30));
    }
    void tap(const FakeDevice& device, std::uint16_t code) {
        key(device, code, 1);
        key(device, code, 0);
    }
    void move(const FakeDevice& device, std::int32_t dx, std::int32_t dy, int times = 1) {
        for (int i = 0; i < times; ++i) {
            ++moves_written_;
            frame(device, {input_event{{}, EV_REL, REL_X, dx}, input_event{{}, EV_REL, REL_Y, dy}});
        }
    }
    // The figures once every move written so far has been read.
    ProbeStats settled_after_moves() {
        EXPECT_TRUE(wait_until([&] { return ask("moves") == "moves " + std::to_string(moves_written_); }))
            << ask("moves") << ", expected " << moves_written_;
        return stats();
    }
    void place(const FakeDevice& device, std::int32_t x, std::int32_t y) {
        frame(device, {input_event{{}, EV_ABS, ABS_X, x}, input_event{{}, EV_ABS, ABS_Y, y}});
    }

    // Starts the probe with this environment on top of the test's own.
    void start_probe(std::optional<std::string> desktop = "1920 1080 1",
                     std::vector<std::pair<std::string, std::string>> overrides = {}) {
        std::vector<std::string> args{PROBE};
        if (desktop) {
            std::istringstream words{*desktop};
            args.emplace_back("--desktop");
            for (std::string word; words >> word;) args.push_back(word);
        }
        Environment environment = seat_.environment(EVDEV_SHIM);
        const std::pair<std::string, std::string> settings[] = {
            {"DBUS_SYSTEM_BUS_ADDRESS", services.address},
            {"DBUS_SESSION_BUS_ADDRESS", services.address},
            {"XDG_SESSION_ID", SESSION_ID},
            {"XDG_CONFIG_HOME", config_home_},
            {"GSETTINGS_BACKEND", "keyfile"},
        };
        environment.insert(environment.end(), std::begin(settings), std::end(settings));
        environment.insert(environment.end(), overrides.begin(), overrides.end());
        Owned<GError> error;
        // No compositor and no desktop unless a test gives one; never the machine's settings.
        const bool started = spawn(
            args,
            {"XDG_SEAT", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "SWAYSOCK", "XKB_DEFAULT_LAYOUT",
             "XKB_DEFAULT_RULES", "XKB_DEFAULT_MODEL", "XKB_DEFAULT_VARIANT", "XKB_DEFAULT_OPTIONS"},
            environment, &probe_, &probe_in_, &probe_out_, &probe_err_, out(error));
        ASSERT_TRUE(started) << error->message;
        fcntl(probe_out_, F_SETFL, O_NONBLOCK);
        fcntl(probe_err_, F_SETFL, O_NONBLOCK);
    }

    void stop_probe() {
        if (probe_ == 0) return;
        close(probe_in_);  // the end of stdin ends the probe
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + WAIT;
        while (waitpid(probe_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(probe_, SIGKILL);
                waitpid(probe_, &status, 0);
                ADD_FAILURE() << "the probe did not end at the end of its input";
                break;
            }
            pump(std::chrono::milliseconds(10));
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ADD_FAILURE() << "the probe ended with status " << status;
        close(probe_out_);
        close(probe_err_);
        probe_ = 0;
    }

    // Serves the fake services and reads what the probe said, for up to `wait`.
    void pump(std::chrono::milliseconds wait) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        pollfd fds[] = {{probe_out_, POLLIN, 0}, {probe_err_, POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(wait.count())) <= 0) return;
        char buffer[4096];
        ssize_t n;
        while ((n = read(probe_out_, buffer, sizeof buffer)) > 0) out_.append(buffer, static_cast<std::size_t>(n));
        while ((n = read(probe_err_, buffer, sizeof buffer)) > 0) err_.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = out_.find('\n')) != std::string::npos; out_.erase(0, end + 1)) {
            const std::string line = out_.substr(0, end);
            if (line.rfind("devices ", 0) == 0) {
                devices_ = std::stoul(line.substr(8));
                ++device_changes_;
            } else if (line.rfind("settings ", 0) == 0) {
                settings_.push_back(line.substr(9));
            } else if (line == "ended") {
                ended_ = true;
            } else {
                replies_.push_back(line);
            }
        }
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    bool wait_until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + WAIT;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pump(std::chrono::milliseconds(10));
        }
        return true;
    }

    std::string ask(const std::string& command) {
        const std::string line = command + "\n";
        EXPECT_EQ(write(probe_in_, line.data(), line.size()), static_cast<ssize_t>(line.size()))
            << "the probe is gone: " << std::strerror(errno);
        if (!wait_until([&] { return !replies_.empty(); })) {
            ADD_FAILURE() << "no answer to " << command;
            return {};
        }
        std::string reply = replies_.front();
        replies_.pop_front();
        return reply;
    }

    ProbeStats stats() {
        std::istringstream words{ask("stats")};
        std::string tag, x, y;
        ProbeStats s;
        words >> tag >> s.keys >> s.clicks >> s.pixels >> x >> y;
        EXPECT_EQ(tag, "stats");
        s.x = position(x);
        s.y = position(y);
        return s;
    }

    // Waits until the record reads `expected`; a mismatch after the wait is reported.
    void expect_stats(const ProbeStats& expected) {
        ProbeStats now;
        wait_until([&] { return (now = stats()) == expected; });
        EXPECT_EQ(now, expected);
    }

    void expect_devices(std::size_t count) {
        EXPECT_TRUE(wait_until([&] { return devices_ == count; }))
            << "devices: " << (devices_ ? std::to_string(*devices_) : "none reported") << ", expected " << count;
    }

    FakeSeat seat_{FAKE_DEVICES};
    EventClock clock_;
    std::uint64_t moves_written_ = 0;  // relative moves written, to tell when all are read
    GPid probe_ = 0;
    int probe_in_ = -1, probe_out_ = -1, probe_err_ = -1;
    std::string out_, err_;
    std::deque<std::string> replies_;
    std::optional<std::size_t> devices_;
    std::size_t device_changes_ = 0;     // "devices" lines: each device added or removed
    std::vector<std::string> settings_;  // each "settings" line of the probe, in order
    bool ended_ = false;
    std::string config_home_;  // the probe's XDG_CONFIG_HOME
    std::int32_t tracking_id_ = 0;
};

// --- Keys, buttons, motion -------------------------------------------------------------

TEST_F(LibinputSource, CountsEveryPressOnceAndNothingElse) {
    const FakeDevice keyboard = add_device("keyboard", 20);
    const FakeDevice mouse = add_device("mouse", 21);
    start_probe();
    expect_devices(2);

    // Seven keys pressed and released: seven presses. The repeats a keyboard itself
    // sends (value 2) are not what counts: a key held 150 ms, shorter than any repeat
    // delay, is one press.
    for (std::uint16_t code : {KEY_A, KEY_S, KEY_D, KEY_F, KEY_SPACE, KEY_ENTER, KEY_LEFTSHIFT}) tap(keyboard, code);
    key(keyboard, KEY_J, 1);
    for (int i = 0; i < 5; ++i) key(keyboard, KEY_J, 2);
    key(keyboard, KEY_J, 0);
    expect_stats({8, 0, 0.0, std::nullopt, std::nullopt});

    // Every button kind, pressed and released: one click each.
    for (std::uint16_t code : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE, BTN_EXTRA, BTN_FORWARD, BTN_BACK, BTN_TASK}) {
        tap(mouse, code);
    }
    expect_stats({8, 8, 0.0, std::nullopt, std::nullopt});

    // Wheel turns count nothing; a click after them shows they have been read.
    frame(mouse, {input_event{{}, EV_REL, REL_WHEEL, 1}});
    frame(mouse, {input_event{{}, EV_REL, REL_WHEEL, -2}});
    frame(mouse, {input_event{{}, EV_REL, REL_HWHEEL, 1}});
    tap(mouse, BTN_LEFT);
    expect_stats({8, 9, 0.0, std::nullopt, std::nullopt});
}

TEST_F(LibinputSource, EachThreeFourMoveAddsExactlyFivePixels) {
    const FakeDevice mouse = add_device("mouse", 21);
    start_probe("1920 1080 1");
    expect_devices(1);

    // From a standstill libinput slows the first moves down; then its factor is 1.
    move(mouse, 3, 4, 3);
    ProbeStats before = settled_after_moves();

    move(mouse, 3, 4, 10);
    ProbeStats expected = before;
    for (int i = 0; i < 10; ++i) expected.pixels += 5.0;
    *expected.x += 30.0;
    *expected.y += 40.0;
    expect_stats(expected);

    // Scale factor 2: each logical pixel of motion is two screen pixels.
    EXPECT_EQ(ask("desktop 1920 1080 2"), "desktop ok");
    move(mouse, 3, 4, 10);
    for (int i = 0; i < 10; ++i) expected.pixels += 10.0;
    *expected.x += 60.0;
    *expected.y += 80.0;
    expect_stats(expected);
}

TEST_F(LibinputSource, PushingAgainstTheEdgesAddsNothing) {
    const FakeDevice mouse = add_device("mouse", 21);
    start_probe("100 80 1");  // the pointer starts at (50, 40)
    expect_devices(1);

    move(mouse, 3, 4, 3);  // from a standstill; then each move is (3, 4) exactly
    const ProbeStats before = settled_after_moves();

    // Down to the bottom edge, along it to the corner, then stuck there.
    TravelModel model{100, 80, *before.x, *before.y, before.pixels};
    for (int i = 0; i < 30; ++i) model.move_by(3, 4);
    move(mouse, 3, 4, 30);
    ASSERT_EQ(model.x, 99.0);
    ASSERT_EQ(model.y, 79.0);
    expect_stats({0, 0, model.pixels, 99.0, 79.0});

    // Far past the corner: not a pixel more.
    move(mouse, 40, 30, 5);
    move(mouse, 200, 0, 2);
    tap(mouse, BTN_LEFT);  // read after the moves
    expect_stats({0, 1, model.pixels, 99.0, 79.0});
}

TEST_F(LibinputSource, AbsolutePointerLandsAtTheSameFractionOfTheScreen) {
    const FakeDevice pointer = add_device("pointer-absolute", 22);  // axes 0..32767
    start_probe("1920 1080 2");                                     // no scaling for absolute motion
    expect_devices(1);

    place(pointer, 16384, 16384);  // the middle: (960, 540)
    expect_stats({0, 0, 0.0, 960.0, 540.0});
    place(pointer, 0, 0);
    const double to_origin = std::sqrt(960.0 * 960.0 + 540.0 * 540.0);
    expect_stats({0, 0, to_origin, 0.0, 0.0});
    place(pointer, 32767, 32767);  // the last step of the axis is inside the last pixel
    expect_stats({0, 0, to_origin + std::sqrt(1919.0 * 1919.0 + 1079.0 * 1079.0), 1919.0, 1079.0});
    tap(pointer, BTN_LEFT);
    expect_stats({0, 1, to_origin + std::sqrt(1919.0 * 1919.0 + 1079.0 * 1079.0), 1919.0, 1079.0});
}

TEST_F(LibinputSource, MotionCountsOnceTheDesktopIsKnown) {
    const FakeDevice mouse = add_device("mouse", 21);
    start_probe(std::nullopt);
    expect_devices(1);

    move(mouse, 3, 4, 5);
    tap(mouse, BTN_LEFT);  // read after the moves
    expect_stats({0, 1, 0.0, std::nullopt, std::nullopt});

    EXPECT_EQ(ask("desktop 1920 1080 1"), "desktop ok");
    move(mouse, 3, 4, 5);
    ProbeStats now;
    ASSERT_TRUE(wait_until([&] { return (now = stats()).x.has_value() && now.pixels > 0.0; }));
    EXPECT_GT(*now.x, 960.0);  // moved on from the centre
    EXPECT_GT(*now.y, 540.0);
}

// --- Devices coming and going ----------------------------------------------------------

TEST_F(LibinputSource, DevicesPluggedInAreReadAndRemovedOnesDropped) {
    const FakeDevice keyboard = add_device("keyboard", 20);
    start_probe();
    expect_devices(1);
    tap(keyboard, KEY_A);
    expect_stats({1, 0, 0.0, std::nullopt, std::nullopt});

    const FakeDevice mouse = add_device("mouse", 21);
    expect_devices(2);
    tap(mouse, BTN_RIGHT);
    expect_stats({1, 1, 0.0, std::nullopt, std::nullopt});

    remove_device(keyboard);
    expect_devices(1);
    tap(mouse, BTN_LEFT);  // the source reads on
    expect_stats({1, 2, 0.0, std::nullopt, std::nullopt});

    remove_device(mouse);
    expect_devices(0);
    const FakeDevice second_keyboard = add_device("keyboard", 23);
    expect_devices(1);
    tap(second_keyboard, KEY_B);
    expect_stats({2, 2, 0.0, std::nullopt, std::nullopt});
    EXPECT_FALSE(ended_);
    EXPECT_EQ(err_, "");
}

TEST_F(LibinputSource, NoDeviceAtStartIsNoFailure) {
    start_probe();
    const FakeDevice keyboard = add_device("keyboard", 20);
    expect_devices(1);
    tap(keyboard, KEY_A);
    expect_stats({1, 0, 0.0, std::nullopt, std::nullopt});
    EXPECT_FALSE(ended_);
    EXPECT_EQ(err_, "");
    EXPECT_TRUE(services.notifications.empty());
}

// --- Permissions -----------------------------------------------------------------------

TEST_F(LibinputSource, ADeviceThatCannotBeOpenedIsSkipped) {
    const FakeDevice keyboard = add_device("keyboard", 20);
    const FakeDevice mouse = add_device("mouse", 21, /*readable=*/false);
    start_probe();
    expect_devices(1);
    tap(mouse, BTN_LEFT);
    tap(keyboard, KEY_A);  // read after the mouse's click would have been
    expect_stats({1, 0, 0.0, std::nullopt, std::nullopt});
    EXPECT_FALSE(ended_);
    EXPECT_EQ(err_, "");
    EXPECT_TRUE(services.notifications.empty());
}

TEST_F(LibinputSource, NoReadableDeviceEndsTheListenerWithOneLineAndOneNotification) {
    const FakeDevice keyboard = add_device("keyboard", 20, /*readable=*/false);
    const FakeDevice mouse = add_device("mouse", 21, /*readable=*/false);
    start_probe();
    ASSERT_TRUE(wait_until([&] { return ended_; })) << "stderr: " << err_;
    EXPECT_EQ(err_, "Erro ao escutar eventos: KeyHookError(7)\n");
    ASSERT_EQ(services.notifications.size(), 1u);
    const Notification& n = services.notifications.front();
    EXPECT_EQ(n.app_name, "tapburn");
    EXPECT_EQ(n.icon, "tapburn");
    EXPECT_EQ(n.summary, "O tapburn não consegue ler o teclado e o mouse");
    EXPECT_NE(n.body.find("“Wayland sessions” do README"), std::string::npos) << n.body;
    // The rest of the program runs on, with figures that no longer change.
    tap(keyboard, KEY_A);
    EXPECT_EQ(stats(), (ProbeStats{0, 0, 0.0, std::nullopt, std::nullopt}));
    EXPECT_FALSE(devices_.has_value());
}

// --- The session's Active property -----------------------------------------------------

TEST_F(LibinputSource, NothingCountsWhileAnotherSessionIsActive) {
    const FakeDevice keyboard = add_device("keyboard", 20);
    const FakeDevice mouse = add_device("mouse", 21);
    start_probe();
    expect_devices(2);
    EXPECT_EQ(services.sessions_asked, std::vector<std::string>{SESSION_ID});  // XDG_SESSION_ID
    tap(keyboard, KEY_A);
    expect_stats({1, 0, 0.0, std::nullopt, std::nullopt});

    services.set_active(false);
    expect_devices(0);  // every device closed
    tap(keyboard, KEY_B);
    tap(mouse, BTN_LEFT);

    services.set_active(true, /*with_value=*/false);  // announced by name only: read back
    expect_devices(2);
    tap(keyboard, KEY_C);
    expect_stats({2, 0, 0.0, std::nullopt, std::nullopt});  // B and the click were not counted
}

TEST_F(LibinputSource, SwitchedAwayAndBackWithAccessTakenAndGivenBackAsLogindDoes) {
    const FakeDevice keyboard = add_device("keyboard", 20);
    const FakeDevice mouse = add_device("mouse", 21);
    const FakeDevice never = add_device("mouse", 22, /*readable=*/false);  // as a power button is
    start_probe();
    expect_devices(2);
    tap(keyboard, KEY_A);
    tap(mouse, BTN_LEFT);
    expect_stats({1, 1, 0.0, std::nullopt, std::nullopt});

    // logind announces the switch, then takes the access away.
    services.set_active(false);
    expect_devices(0);
    for (const FakeDevice& device : {keyboard, mouse}) seat_.set_readable(device, false);
    tap(keyboard, KEY_B);  // typed in the other session
    tap(mouse, BTN_LEFT);
    pump(std::chrono::milliseconds(200));

    // Back: the access first, then the announcement, which may come twice.
    for (const FakeDevice& device : {keyboard, mouse}) seat_.set_readable(device, true);
    services.set_active(true);
    services.set_active(true, /*with_value=*/false);
    expect_devices(2);
    tap(keyboard, KEY_C);
    tap(mouse, BTN_RIGHT);
    expect_stats({2, 2, 0.0, std::nullopt, std::nullopt});  // nothing from the other session, nothing twice
    // The device that never could be read is not tried again and again.
    const std::size_t changes = device_changes_;
    pump(std::chrono::milliseconds(1500));
    EXPECT_EQ(device_changes_, changes);
    EXPECT_EQ(devices_, 2u);
    EXPECT_EQ(err_, "");
}

TEST_F(LibinputSource, AccessGivenBackOnlyAfterTheSessionIsActiveAgain) {
    const FakeDevice keyboard = add_device("keyboard", 20);
    start_probe();
    expect_devices(1);
    services.set_active(false);
    expect_devices(0);
    seat_.set_readable(keyboard, false);
    services.set_active(true);  // announced before the access is back
    pump(std::chrono::milliseconds(300));
    EXPECT_EQ(devices_, 0u);
    seat_.set_readable(keyboard, true);
    expect_devices(1);  // tried again without a restart
    tap(keyboard, KEY_A);
    expect_stats({1, 0, 0.0, std::nullopt, std::nullopt});
    EXPECT_FALSE(ended_);
    EXPECT_EQ(err_, "");
}

TEST_F(LibinputSource, DevicesGoneAndBackAroundSleepCountOnceWithTheirSettings) {
    write_gnome_settings("[org/gnome/desktop/peripherals/touchpad]\ntap-to-click=true\n");
    FakeDevice keyboard = add_device("keyboard", 20);
    FakeDevice mouse = add_device("mouse", 21);
    FakeDevice touchpad = add_device("touchpad", 22);
    start_probe("1920 1080 1", {{"XDG_CURRENT_DESKTOP", "GNOME"}});
    expect_devices(3);
    expect_settings("GNOME touchpad tap on");
    tap(keyboard, KEY_A);
    tap(mouse, BTN_LEFT);
    tap_touchpad(touchpad);
    expect_stats({1, 2, 0.0, std::nullopt, std::nullopt});

    // Suspended: the USB devices go. Resumed: they come back (under new numbers: this
    // umockdev cannot make a node again once it has removed it).
    for (const FakeDevice& device : {keyboard, mouse, touchpad}) remove_device(device);
    expect_devices(0);
    keyboard = add_device("keyboard", 30);
    mouse = add_device("mouse", 31);
    touchpad = add_device("touchpad", 32);
    expect_devices(3);
    tap(keyboard, KEY_B);
    tap(mouse, BTN_LEFT);
    tap_touchpad(touchpad);  // the desktop's tapping applies to the touchpad that came back
    expect_stats({2, 4, 0.0, std::nullopt, std::nullopt});

    // Gone and back while the session is switched away: read again once it is in front.
    services.set_active(false);
    expect_devices(0);
    remove_device(keyboard);
    keyboard = add_device("keyboard", 33);
    services.set_active(true);
    expect_devices(3);
    tap(keyboard, KEY_C);
    expect_stats({3, 4, 0.0, std::nullopt, std::nullopt});
    EXPECT_EQ(err_, "");
}

TEST_F(LibinputSource, InactiveAtStartOpensNothingUntilActive) {
    const FakeDevice keyboard = add_device("keyboard", 20);
    services.active = false;
    start_probe();
    ASSERT_TRUE(wait_until([&] { return services.active_reads > 0; }));
    tap(keyboard, KEY_A);
    pump(std::chrono::milliseconds(200));
    EXPECT_FALSE(devices_.has_value());  // not opened at all

    services.set_active(true);
    expect_devices(1);
    tap(keyboard, KEY_B);
    expect_stats({1, 0, 0.0, std::nullopt, std::nullopt});
}

TEST_F(LibinputSource, WithoutLogindEverythingCounts) {
    const FakeDevice keyboard = add_device("keyboard", 20);
    start_probe("1920 1080 1", {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tapburn-test-bus"}});
    expect_devices(1);
    tap(keyboard, KEY_A);
    expect_stats({1, 0, 0.0, std::nullopt, std::nullopt});
    EXPECT_TRUE(services.sessions_asked.empty());
}

TEST_F(LibinputSource, WithoutSessionIdTheUsersSessionIsAskedFor) {
    const FakeDevice keyboard = add_device("keyboard", 20);
    start_probe("1920 1080 1", {{"XDG_SESSION_ID", ""}});
    expect_devices(1);
    // "auto" first, then by process; neither is known to the fake: count as active.
    EXPECT_EQ(services.sessions_asked, (std::vector<std::string>{"auto", "by-pid"}));
    tap(keyboard, KEY_A);
    expect_stats({1, 0, 0.0, std::nullopt, std::nullopt});
}

// --- Key repeat ------------------------------------------------------------------------

TEST_F(LibinputSource, KeyHeldOneSecondCountsWhatTheXServerCounts) {
    FakeCompositor compositor;
    compositor.set_repeat(25, 500);
    const FakeDevice keyboard = add_device("keyboard", 20);
    start_probe("1920 1080 1", {{"WAYLAND_DISPLAY", compositor.socket()}});
    expect_devices(1);
    expect_settings("repeat 500 25 (compositor)");

    // Xvfb with `xset r rate 500 25` counts 14 key presses for "a" held 1.00 s with XTest:
    // the press and repeats at 500, 540, ..., 980 ms.
    hold(keyboard, KEY_A, std::chrono::milliseconds(1000));
    expect_stats({14, 0, 0.0, std::nullopt, std::nullopt});
    // A modifier does not repeat (the keymap says so): one press, however long.
    hold(keyboard, KEY_LEFTSHIFT, std::chrono::milliseconds(1000));
    expect_stats({15, 0, 0.0, std::nullopt, std::nullopt});
    // A second key pressed while the first repeats takes the repeat over: A repeats at
    // 500 and 540 ms, S, pressed at 560 ms, at 1060, 1100 and 1140 ms; A, still held
    // after S's release at 1160 ms, never repeats again.
    key(keyboard, KEY_A, 1);
    frame(keyboard, {input_event{{}, EV_KEY, KEY_S, 1}}, std::chrono::milliseconds(560));
    frame(keyboard, {input_event{{}, EV_KEY, KEY_S, 0}}, std::chrono::milliseconds(600));
    frame(keyboard, {input_event{{}, EV_KEY, KEY_A, 0}}, std::chrono::milliseconds(300));
    expect_stats({15 + 2 + 2 + 3, 0, 0.0, std::nullopt, std::nullopt});
}

TEST_F(LibinputSource, RepeatFollowsTheCompositorAndItsKeyboard) {
    FakeCompositor compositor;
    compositor.set_repeat(0, 500);
    const FakeDevice keyboard = add_device("keyboard", 20);
    start_probe("1920 1080 1", {{"WAYLAND_DISPLAY", compositor.socket()}});
    expect_devices(1);
    expect_settings("repeat 500 0 (compositor)");
    hold(keyboard, KEY_A, std::chrono::milliseconds(1000));  // rate 0: no repeat
    expect_stats({1, 0, 0.0, std::nullopt, std::nullopt});

    compositor.set_repeat(50, 200);  // changed while the program runs
    expect_settings("repeat 200 50 (compositor)");
    hold(keyboard, KEY_A, std::chrono::milliseconds(300));  // 200, 220, ..., 280
    expect_stats({1 + 6, 0, 0.0, std::nullopt, std::nullopt});

    // Which keys repeat is the compositor's keymap's to say.
    const std::size_t applied = settings_.size();
    compositor.stop_repeating("AC01");
    ASSERT_TRUE(wait_until([&] { return settings_.size() > applied; })) << "the keymap was not followed";
    hold(keyboard, KEY_A, std::chrono::milliseconds(300));
    hold(keyboard, KEY_S, std::chrono::milliseconds(300));  // 200, 220, ..., 280
    expect_stats({7 + 1 + 6, 0, 0.0, std::nullopt, std::nullopt});

    // The seat's keyboard gone (as on a headless compositor): the X server's defaults,
    // which Xwayland then reports too.
    compositor.set_keyboard(false);
    expect_settings("repeat 660 25 (X server defaults)");
    hold(keyboard, KEY_S, std::chrono::milliseconds(1000));  // 660, 700, ..., 980
    expect_stats({14 + 10, 0, 0.0, std::nullopt, std::nullopt});
    EXPECT_EQ(err_, "");
}

TEST_F(LibinputSource, AKeyboardUnpluggedWhileAKeyRepeatsStopsTheRepeat) {
    FakeCompositor compositor;
    const FakeDevice keyboard = add_device("keyboard", 20);
    const FakeDevice mouse = add_device("mouse", 21);
    hold_until_repeating(compositor, keyboard, 2);  // never released
    ProbeStats now;
    remove_device(keyboard);
    expect_devices(1);
    // libinput releases the keys of a device that goes: the count stands still from then.
    tap(mouse, BTN_LEFT);
    ASSERT_TRUE(wait_until([&] { return (now = stats()).clicks == 1; }));
    pump(std::chrono::milliseconds(500));
    EXPECT_EQ(stats(), now);
}

TEST_F(LibinputSource, AKeyboardBackWithTheKeyStillDownCountsNothingForIt) {
    FakeCompositor compositor;
    const FakeDevice keyboard = add_device("keyboard", 20);
    hold_until_repeating(compositor, keyboard, 1);
    remove_device(keyboard);
    expect_devices(0);
    ProbeStats now = stats();

    // Plugged in again with A still down: the kernel's own repeats and the release come,
    // and none of them is a press, nor starts a repeat.
    const FakeDevice back = add_device("keyboard", 21, true, {KEY_A});  // (a new node: see above)
    expect_devices(1);
    for (int i = 0; i < 3; ++i) key(back, KEY_A, 2);
    pump(std::chrono::milliseconds(700));
    key(back, KEY_A, 0);
    tap(back, KEY_B);
    ++now.keys;
    expect_stats(now);
    pump(std::chrono::milliseconds(700));
    EXPECT_EQ(stats(), now);
}

TEST_F(LibinputSource, AKeyHeldWhileTheSessionIsSwitchedAwayStopsRepeatingAndCountsNothingOnReturn) {
    FakeCompositor compositor;
    const FakeDevice keyboard = add_device("keyboard", 20);
    hold_until_repeating(compositor, keyboard, 1);

    services.set_active(false);  // Ctrl+Alt+F3, with A still down
    expect_devices(0);
    ProbeStats now = stats();
    pump(std::chrono::milliseconds(700));
    EXPECT_EQ(stats(), now);  // no repeat while away

    services.set_active(true);  // back with A still down; released a moment later
    expect_devices(1);
    key(keyboard, KEY_A, 2);
    key(keyboard, KEY_A, 0);
    pump(std::chrono::milliseconds(700));
    EXPECT_EQ(stats(), now);
    tap(keyboard, KEY_B);
    ++now.keys;
    expect_stats(now);
}

TEST_F(LibinputSource, WithoutACompositorKeysRepeatAsAnXServerByDefault) {
    const FakeDevice keyboard = add_device("keyboard", 20);
    start_probe();
    expect_devices(1);
    expect_settings("repeat 660 25 (X server defaults); libinput's defaults");
    hold(keyboard, KEY_B, std::chrono::milliseconds(700));  // 660
    expect_stats({2, 0, 0.0, std::nullopt, std::nullopt});
}

// --- The desktop's pointer settings ----------------------------------------------------

TEST_F(LibinputSource, TapToClickAsGnomeHasItFollowedWhileRunning) {
    write_gnome_settings("[org/gnome/desktop/peripherals/touchpad]\ntap-to-click=true\n");
    const FakeDevice touchpad = add_device("touchpad", 22);
    const FakeDevice mouse = add_device("mouse", 21);
    start_probe("1920 1080 1", {{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}});
    expect_devices(2);
    expect_settings("GNOME touchpad tap on");

    tap_touchpad(touchpad);
    expect_stats({0, 1, 0.0, std::nullopt, std::nullopt});

    write_gnome_settings("[org/gnome/desktop/peripherals/touchpad]\ntap-to-click=false\n");
    expect_settings("GNOME touchpad tap off");
    tap_touchpad(touchpad);
    // libinput would have made the tap's click within its tap timeout (180 ms); the
    // mouse's click comes later still and is the only one counted.
    pump(std::chrono::milliseconds(400));
    tap(mouse, BTN_LEFT);
    expect_stats({0, 2, 0.0, std::nullopt, std::nullopt});
    pump(std::chrono::milliseconds(200));
    EXPECT_EQ(stats(), (ProbeStats{0, 2, 0.0, std::nullopt, std::nullopt}));
}

TEST_F(LibinputSource, WithoutADesktopATapIsNoClick) {
    // libinput's default (tapping off) where no desktop says otherwise, whatever GNOME's
    // settings would say.
    write_gnome_settings("[org/gnome/desktop/peripherals/touchpad]\ntap-to-click=true\n");
    const FakeDevice touchpad = add_device("touchpad", 22);
    const FakeDevice mouse = add_device("mouse", 21);
    start_probe();
    expect_devices(2);
    expect_settings("libinput's defaults");
    tap_touchpad(touchpad);
    pump(std::chrono::milliseconds(400));
    tap(mouse, BTN_LEFT);
    expect_stats({0, 1, 0.0, std::nullopt, std::nullopt});
}

TEST_F(LibinputSource, TapToClickAsKdeHasItForThatDevice) {
    // KWin's group for the fake touchpad: USB-style ids 0x1234:0x5678 in decimal.
    const std::string group = "[Libinput][4660][22136][tapburn test touchpad]\n";
    write_config("kcminputrc", "[Mouse]\nX11LibInputXAccelProfileFlat=true\n\n" + group + "TapToClick=true\n");
    const FakeDevice touchpad = add_device("touchpad", 22);
    const FakeDevice mouse = add_device("mouse", 21);
    start_probe("1920 1080 1", {{"XDG_CURRENT_DESKTOP", "KDE"}});
    expect_devices(2);
    expect_settings("kcminputrc read");
    tap_touchpad(touchpad);
    expect_stats({0, 1, 0.0, std::nullopt, std::nullopt});

    const std::size_t applied = settings_.size();
    write_config("kcminputrc", group + "TapToClick=false\n");
    ASSERT_TRUE(wait_until([&] { return settings_.size() > applied; })) << "the change was not followed";
    tap_touchpad(touchpad);
    pump(std::chrono::milliseconds(400));
    tap(mouse, BTN_LEFT);
    expect_stats({0, 2, 0.0, std::nullopt, std::nullopt});
}

TEST_F(LibinputSource, TapToClickAsSwayHasItFollowedWhileRunning) {
    FakeSway sway{runtime_dir + "/sway-ipc.sock"};
    const auto inputs = [](const char* tap) {
        return std::string(R"([{"identifier":"1:1:tapburn_test_keyboard","type":"keyboard"},)") +
               R"({"identifier":"4660:22136:tapburn_test_touchpad","type":"touchpad","libinput":{"tap":")" + tap +
               R"(","accel_speed":0.0,"accel_profile":"adaptive"}}])";
    };
    sway.set_inputs(inputs("enabled"));
    const FakeDevice touchpad = add_device("touchpad", 22);
    const FakeDevice mouse = add_device("mouse", 21);  // 1:1:tapburn_test_mouse: not listed
    start_probe("1920 1080 1", {{"SWAYSOCK", sway.path()}});
    expect_devices(2);
    expect_settings("4660:22136:tapburn_test_touchpad tap on speed 0 profile adaptive");
    tap_touchpad(touchpad);
    expect_stats({0, 1, 0.0, std::nullopt, std::nullopt});

    sway.set_inputs(inputs("disabled"));  // announced as an input event
    expect_settings("4660:22136:tapburn_test_touchpad tap off");
    tap_touchpad(touchpad);
    pump(std::chrono::milliseconds(400));
    tap(mouse, BTN_LEFT);
    expect_stats({0, 2, 0.0, std::nullopt, std::nullopt});
}

TEST_F(LibinputSource, FlatProfileAtSpeedZeroMovesExactlyAsTheDeviceDoes) {
    write_gnome_settings("[org/gnome/desktop/peripherals/mouse]\naccel-profile='flat'\nspeed=0.0\n");
    const FakeDevice mouse = add_device("mouse", 21);
    start_probe("1920 1080 1", {{"XDG_CURRENT_DESKTOP", "GNOME"}});
    expect_devices(1);
    expect_settings("mouse tap - speed 0 profile flat");

    move(mouse, 1, 0);  // the first position only
    const ProbeStats start = settled_after_moves();
    move(mouse, 30, 40);  // from a standstill, 50 device units in 20 ms
    ProbeStats expected = start;
    expected.pixels += 50.0;
    *expected.x += 30.0;
    *expected.y += 40.0;
    expect_stats(expected);

    // libinput's default profile (adaptive) speeds the same move up: the setting is what
    // made it exact.
    write_gnome_settings("[org/gnome/desktop/peripherals/mouse]\naccel-profile='default'\nspeed=0.0\n");
    expect_settings("mouse tap - speed 0 profile default");
    pump(std::chrono::milliseconds(300));  // a standstill again
    move(mouse, 30, 40);
    const ProbeStats adaptive = settled_after_moves();
    EXPECT_NE(adaptive.pixels - expected.pixels, 50.0) << adaptive;
}

}  // namespace

int main(int argc, char** argv) {
    tapburn::testing_support::FakeSeat::run_under_preload(argv);
    // The fake compositor's socket goes into a runtime folder of the test's own.
    char runtime[] = "/tmp/tapburn-runtime-XXXXXX";
    if (mkdtemp(runtime) == nullptr) return 1;
    runtime_dir = runtime;
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    rmdir(runtime);
    return result;
}
