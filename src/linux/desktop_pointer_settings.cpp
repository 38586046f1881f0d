#include "linux/desktop_pointer_settings.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <glib-unix.h>
#include <json-glib/json-glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/inputd_rules.hpp"
#include "linux/process.hpp"

namespace tapburn::platform {

namespace {

// The schema's settings object, or nothing when the schema is not installed (creating
// one for a missing schema would end the process).
GSettings* settings_if_installed(const char* id) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) return nullptr;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
    if (schema == nullptr) return nullptr;
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    g_settings_schema_unref(schema);
    return settings;
}

bool has_key(GSettings* settings, const char* key) {
    GSettingsSchema* schema = nullptr;
    g_object_get(settings, "settings-schema", &schema, nullptr);
    const bool has = schema != nullptr && g_settings_schema_has_key(schema, key);
    if (schema != nullptr) g_settings_schema_unref(schema);
    return has;
}

// Speed, profile and, for touchpads, tapping, from one GNOME schema. Keys an older
// schema lacks keep libinput's defaults.
PointerSettings read_gnome_schema(GSettings* settings, bool touchpad) {
    std::optional<bool> tap;
    if (touchpad && has_key(settings, "tap-to-click")) tap = g_settings_get_boolean(settings, "tap-to-click") != FALSE;
    const double speed = has_key(settings, "speed") ? g_settings_get_double(settings, "speed") : 0.0;
    std::string profile = "default";
    if (has_key(settings, "accel-profile")) {
        gchar* nick = g_settings_get_string(settings, "accel-profile");
        profile = nick;
        g_free(nick);
    }
    return gnome_pointer_settings(tap, speed, profile);
}

const char* profile_name(const std::optional<AccelProfile>& profile) {
    if (!profile) return "-";
    switch (*profile) {
    case AccelProfile::Flat: return "flat";
    case AccelProfile::Adaptive: return "adaptive";
    case AccelProfile::Default: break;
    }
    return "default";
}

std::string describe_settings(const PointerSettings& s) {
    char speed[32] = "-";
    if (s.speed) std::snprintf(speed, sizeof speed, "%g", *s.speed);
    return std::string("tap ") + (s.tap_to_click ? (*s.tap_to_click ? "on" : "off") : "-") + " speed " + speed +
           " profile " + profile_name(s.profile);
}

// sway's IPC: every message is "i3-ipc", the payload's length and the message's type
// (both 32-bit, in the machine's byte order), then the payload (JSON).
constexpr std::string_view SWAY_MAGIC = "i3-ipc";
constexpr std::size_t SWAY_HEADER = SWAY_MAGIC.size() + 8;
constexpr std::uint32_t SWAY_SUBSCRIBE = 2;
constexpr std::uint32_t SWAY_GET_INPUTS = 100;
constexpr std::uint32_t SWAY_INPUT_EVENT = 0x80000000u | 21u;
constexpr std::uint32_t SWAY_LARGEST_MESSAGE = 16u << 20;  // far beyond any input list

// The settings of each input in a get_inputs reply, by identifier.
std::map<std::string, PointerSettings> sway_inputs(std::string_view json) {
    std::map<std::string, PointerSettings> inputs;
    JsonParser* parser = json_parser_new();
    if (json_parser_load_from_data(parser, json.data(), static_cast<gssize>(json.size()), nullptr)) {
        JsonNode* root = json_parser_get_root(parser);
        if (root != nullptr && JSON_NODE_HOLDS_ARRAY(root)) {
            JsonArray* array = json_node_get_array(root);
            for (guint i = 0; i < json_array_get_length(array); ++i) {
                JsonNode* node = json_array_get_element(array, i);
                if (!JSON_NODE_HOLDS_OBJECT(node)) continue;
                JsonObject* input = json_node_get_object(node);
                const char* identifier = json_object_get_string_member_with_default(input, "identifier", nullptr);
                JsonNode* libinput = json_object_get_member(input, "libinput");
                if (identifier == nullptr || libinput == nullptr || !JSON_NODE_HOLDS_OBJECT(libinput)) continue;
                JsonObject* config = json_node_get_object(libinput);
                const auto text = [config](const char* name) -> std::optional<std::string_view> {
                    const char* value = json_object_get_string_member_with_default(config, name, nullptr);
                    if (value == nullptr) return std::nullopt;
                    return std::string_view{value};
                };
                std::optional<double> speed;
                JsonNode* speed_node = json_object_get_member(config, "accel_speed");
                if (speed_node != nullptr && JSON_NODE_HOLDS_VALUE(speed_node) &&
                    (json_node_get_value_type(speed_node) == G_TYPE_DOUBLE ||
                     json_node_get_value_type(speed_node) == G_TYPE_INT64)) {
                    speed = json_node_get_double(speed_node);
                }
                inputs[identifier] = sway_pointer_settings(text("tap"), speed, text("accel_profile"));
            }
        }
    }
    g_object_unref(parser);
    return inputs;
}

}  // namespace

DesktopPointerSettings::DesktopPointerSettings(std::function<void()> changed)
    : changed_(std::move(changed)),
      desktop_(settings_desktop(environment("XDG_CURRENT_DESKTOP"), environment("SWAYSOCK"))) {
    switch (desktop_) {
    case SettingsDesktop::Gnome: start_gnome(); break;
    case SettingsDesktop::Kde: start_kde(); break;
    case SettingsDesktop::Sway: start_sway(); break;
    case SettingsDesktop::None: break;
    }
}

DesktopPointerSettings::~DesktopPointerSettings() {
    for (GSettings* settings : {gnome_touchpad_, gnome_mouse_}) {
        if (settings == nullptr) continue;
        g_signal_handlers_disconnect_by_data(settings, this);
        g_object_unref(settings);
    }
    if (kde_monitor_ != nullptr) {
        g_signal_handlers_disconnect_by_data(kde_monitor_, this);
        g_file_monitor_cancel(kde_monitor_);
        g_object_unref(kde_monitor_);
    }
    sway_disconnect();
}

// --- GNOME ------------------------------------------------------------------------------

void DesktopPointerSettings::start_gnome() {
    gnome_touchpad_ = settings_if_installed("org.gnome.desktop.peripherals.touchpad");
    gnome_mouse_ = settings_if_installed("org.gnome.desktop.peripherals.mouse");
    // Connected before the first read: GSettings announces changes of keys read since.
    for (GSettings* settings : {gnome_touchpad_, gnome_mouse_}) {
        if (settings != nullptr) g_signal_connect(settings, "changed", G_CALLBACK(on_gsettings_changed), this);
    }
    read_gnome();
}

void DesktopPointerSettings::read_gnome() {
    touchpad_ = gnome_touchpad_ != nullptr ? read_gnome_schema(gnome_touchpad_, true) : PointerSettings{};
    mouse_ = gnome_mouse_ != nullptr ? read_gnome_schema(gnome_mouse_, false) : PointerSettings{};
}

void DesktopPointerSettings::on_gsettings_changed(GSettings*, const char*, gpointer data) {
    auto* self = static_cast<DesktopPointerSettings*>(data);
    self->read_gnome();
    if (self->changed_) self->changed_();
}

// --- KDE Plasma -------------------------------------------------------------------------

void DesktopPointerSettings::start_kde() {
    kde_path_ = std::string(g_get_user_config_dir()) + "/kcminputrc";
    GFile* file = g_file_new_for_path(kde_path_.c_str());
    // KConfig saves by writing a new file and renaming it over the old one: a monitor of
    // the name sees that, as well as the file's first creation.
    kde_monitor_ = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    g_object_unref(file);
    if (kde_monitor_ != nullptr) g_signal_connect(kde_monitor_, "changed", G_CALLBACK(on_file_changed), this);
    read_kde();
}

void DesktopPointerSettings::read_kde() {
    kde_file_.reset();
    gchar* text = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(kde_path_.c_str(), &text, &length, nullptr)) return;
    kde_file_ = KConfigText::parse(std::string_view{text, length});
    g_free(text);
}

void DesktopPointerSettings::on_file_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
    // A write in progress is read once it is done.
    if (event == G_FILE_MONITOR_EVENT_CHANGED || event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED) return;
    auto* self = static_cast<DesktopPointerSettings*>(data);
    self->read_kde();
    if (self->changed_) self->changed_();
}

// --- sway -------------------------------------------------------------------------------

void DesktopPointerSettings::start_sway() {
    const auto path = environment("SWAYSOCK");
    if (!path || path->empty()) return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path->size() >= sizeof address.sun_path) return;
    path->copy(address.sun_path, path->size());
    sway_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sway_fd_ < 0) return;
    if (connect(sway_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        !sway_send(SWAY_SUBSCRIBE, R"(["input"])") || !sway_send(SWAY_GET_INPUTS, "")) {
        sway_disconnect();
        return;
    }
    // The answers are read as they come, like everything else on this thread.
    sway_source_ = g_unix_fd_source_new(sway_fd_, GIOCondition(G_IO_IN | G_IO_ERR | G_IO_HUP));
    GUnixFDSourceFunc readable = &DesktopPointerSettings::on_sway_readable;
    g_source_set_callback(sway_source_, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(readable)), this,
                          nullptr);
    g_source_attach(sway_source_, g_main_context_get_thread_default());
}

bool DesktopPointerSettings::sway_send(std::uint32_t type, std::string_view payload) {
    std::string message{SWAY_MAGIC};
    const auto length = static_cast<std::uint32_t>(payload.size());
    message.append(reinterpret_cast<const char*>(&length), sizeof length);
    message.append(reinterpret_cast<const char*>(&type), sizeof type);
    message.append(payload);
    for (std::size_t sent = 0; sent < message.size();) {
        const ssize_t n = send(sway_fd_, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

gboolean DesktopPointerSettings::on_sway_readable(int fd, GIOCondition, gpointer data) {
    auto* self = static_cast<DesktopPointerSettings*>(data);
    char chunk[4096];
    const ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    // Nothing more is read when sway has gone (its session is ending) or speaks another
    // protocol: the last settings stay.
    const auto stop = [self] {
        g_source_unref(self->sway_source_);  // the context lets go of it on return
        self->sway_source_ = nullptr;
        close(self->sway_fd_);
        self->sway_fd_ = -1;
        self->sway_buffer_.clear();
        return G_SOURCE_REMOVE;
    };
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return G_SOURCE_CONTINUE;
    if (n <= 0) return stop();
    self->sway_buffer_.append(chunk, static_cast<std::size_t>(n));
    while (self->sway_buffer_.size() >= SWAY_HEADER) {
        std::uint32_t length = 0;
        std::uint32_t type = 0;
        std::memcpy(&length, self->sway_buffer_.data() + SWAY_MAGIC.size(), sizeof length);
        std::memcpy(&type, self->sway_buffer_.data() + SWAY_MAGIC.size() + 4, sizeof type);
        if (self->sway_buffer_.compare(0, SWAY_MAGIC.size(), SWAY_MAGIC) != 0 || length > SWAY_LARGEST_MESSAGE) {
            return stop();
        }
        if (self->sway_buffer_.size() < SWAY_HEADER + length) break;
        const std::string payload = self->sway_buffer_.substr(SWAY_HEADER, length);
        self->sway_buffer_.erase(0, SWAY_HEADER + length);
        self->sway_message(type, payload);
    }
    return G_SOURCE_CONTINUE;
}

void DesktopPointerSettings::sway_message(std::uint32_t type, std::string_view payload) {
    if (type == SWAY_GET_INPUTS) {
        sway_inputs_ = sway_inputs(payload);
        if (changed_) changed_();
    } else if (type == SWAY_INPUT_EVENT) {
        sway_send(SWAY_GET_INPUTS, "");  // the whole list again: simpler than patching it
    }
}

void DesktopPointerSettings::sway_disconnect() {
    if (sway_source_ != nullptr) {
        g_source_destroy(sway_source_);
        g_source_unref(sway_source_);
        sway_source_ = nullptr;
    }
    if (sway_fd_ >= 0) close(sway_fd_);
    sway_fd_ = -1;
}

// --- Lookups ----------------------------------------------------------------------------

PointerSettings DesktopPointerSettings::for_device(const PointerDevice& device) const {
    switch (desktop_) {
    case SettingsDesktop::Gnome:
        return device.touchpad ? touchpad_ : mouse_;
    case SettingsDesktop::Kde: {
        if (!kde_file_) return {};
        const auto group = kde_device_group(device.vendor, device.product, device.name);
        return kde_pointer_settings([&](std::string_view key) { return kde_file_->value(group, key); });
    }
    case SettingsDesktop::Sway: {
        const auto found = sway_inputs_.find(sway_identifier(device.vendor, device.product, device.name));
        return found != sway_inputs_.end() ? found->second : PointerSettings{};
    }
    case SettingsDesktop::None:
        break;
    }
    return {};
}

std::vector<inputd::PointerRule> DesktopPointerSettings::rules() const {
    using inputd::PointerRule;
    using inputd::RuleTarget;
    switch (desktop_) {
    case SettingsDesktop::Gnome:
        return {PointerRule{RuleTarget::Touchpads, 0, 0, {}, touchpad_},
                PointerRule{RuleTarget::OtherPointers, 0, 0, {}, mouse_}};
    case SettingsDesktop::Kde:
        return kde_file_ ? inputd::kde_rules(*kde_file_) : std::vector<PointerRule>{};
    case SettingsDesktop::Sway: {
        std::vector<PointerRule> rules;
        for (const auto& [identifier, settings] : sway_inputs_) {
            if (rules.size() == inputd::MAX_RULES) break;
            rules.push_back({RuleTarget::SwayInput, 0, 0, identifier, settings});
        }
        return rules;
    }
    case SettingsDesktop::None:
        break;
    }
    return {};
}

std::string DesktopPointerSettings::describe() const {
    switch (desktop_) {
    case SettingsDesktop::Gnome:
        return "GNOME touchpad " + describe_settings(touchpad_) + ", mouse " + describe_settings(mouse_);
    case SettingsDesktop::Kde:
        return "KDE " + kde_path_ + (kde_file_ ? " read" : " not read");
    case SettingsDesktop::Sway: {
        std::string text = "sway";
        if (sway_fd_ < 0 && sway_inputs_.empty()) text += " not reached";
        for (const auto& [identifier, settings] : sway_inputs_) text += ", " + identifier + " " + describe_settings(settings);
        return text;
    }
    case SettingsDesktop::None:
        break;
    }
    return "libinput's defaults";
}

}  // namespace tapburn::platform
