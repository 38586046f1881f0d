// GNOME's pointer settings: the GSettings schemas org.gnome.desktop.peripherals.touchpad
// (for every device that can tap) and .mouse (for every other pointer), read again
// whenever GSettings announces a change.

#include <optional>
#include <string>

#include <gio/gio.h>

#include "linux/wayland/desktop_pointer_settings.hpp"
#include "linux/handles.hpp"

namespace tapburn::platform {

namespace {

using Schema = Unique<GSettingsSchema, g_settings_schema_unref>;

// The schema's settings object, or nothing when the schema is not installed (creating
// one for a missing schema would end the process).
Ref<GSettings> settings_if_installed(const char* id) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) return nullptr;
    const Schema schema{g_settings_schema_source_lookup(source, id, TRUE)};
    if (!schema) return nullptr;
    return Ref<GSettings>{g_settings_new_full(schema.get(), nullptr, nullptr)};
}

bool has_key(GSettings* settings, const char* key) {
    GSettingsSchema* found = nullptr;
    g_object_get(settings, "settings-schema", &found, nullptr);
    const Schema schema{found};
    return schema && g_settings_schema_has_key(schema.get(), key);
}

// Speed, profile and, for touchpads, tapping, from one GNOME schema. Keys an older
// schema lacks keep libinput's defaults.
PointerSettings read_gnome_schema(GSettings* settings, bool touchpad) {
    std::optional<bool> tap;
    if (touchpad && has_key(settings, "tap-to-click")) tap = g_settings_get_boolean(settings, "tap-to-click") != FALSE;
    const double speed = has_key(settings, "speed") ? g_settings_get_double(settings, "speed") : 0.0;
    std::string profile = "default";
    if (has_key(settings, "accel-profile")) {
        profile = Owned<char>{g_settings_get_string(settings, "accel-profile")}.get();
    }
    return gnome_pointer_settings(tap, speed, profile);
}

class GnomeSettings final : public DesktopPointerSettings {
public:
    explicit GnomeSettings(std::function<void()> changed) : changed_(std::move(changed)) {
        touchpad_settings_ = settings_if_installed("org.gnome.desktop.peripherals.touchpad");
        mouse_settings_ = settings_if_installed("org.gnome.desktop.peripherals.mouse");
        // Connected before the first read: GSettings announces changes of keys read since.
        for (GSettings* settings : {touchpad_settings_.get(), mouse_settings_.get()}) {
            if (settings != nullptr) g_signal_connect(settings, "changed", G_CALLBACK(on_changed), this);
        }
        read();
    }

    // Disconnected first: nothing of ours is called once we are gone, whoever else may
    // still hold a reference to the settings objects.
    ~GnomeSettings() override {
        for (GSettings* settings : {touchpad_settings_.get(), mouse_settings_.get()}) {
            if (settings != nullptr) g_signal_handlers_disconnect_by_data(settings, this);
        }
    }

    PointerSettings for_device(const PointerDevice& device) const override {
        return device.touchpad ? touchpad_ : mouse_;
    }

    std::vector<inputd::PointerRule> rules() const override {
        using inputd::PointerRule;
        using inputd::RuleTarget;
        return {PointerRule{RuleTarget::Touchpads, 0, 0, {}, touchpad_},
                PointerRule{RuleTarget::OtherPointers, 0, 0, {}, mouse_}};
    }

    std::string describe() const override {
        return "GNOME touchpad " + describe_settings(touchpad_) + ", mouse " + describe_settings(mouse_);
    }

private:
    void read() {
        touchpad_ = touchpad_settings_ ? read_gnome_schema(touchpad_settings_.get(), true) : PointerSettings{};
        mouse_ = mouse_settings_ ? read_gnome_schema(mouse_settings_.get(), false) : PointerSettings{};
    }

    static void on_changed(GSettings*, const char*, gpointer data) {
        auto* self = static_cast<GnomeSettings*>(data);
        self->read();
        if (self->changed_) self->changed_();
    }

    std::function<void()> changed_;
    Ref<GSettings> touchpad_settings_;
    Ref<GSettings> mouse_settings_;
    PointerSettings touchpad_;  // for touchpads
    PointerSettings mouse_;     // for every other pointer
};

}  // namespace

std::unique_ptr<DesktopPointerSettings> gnome_desktop_settings(std::function<void()> changed) {
    return std::make_unique<GnomeSettings>(std::move(changed));
}

}  // namespace tapburn::platform
