#pragma once
// The pointer settings of the desktop the session runs (tap-to-click, speed, acceleration
// profile), read without privileges and followed while the program runs:
// - GNOME: the GSettings schemas org.gnome.desktop.peripherals.touchpad and .mouse;
//   GSettings announces every change;
// - KDE Plasma: KWin's per-device groups in the user's kcminputrc, watched as a file;
// - sway: each input's libinput settings from sway's IPC (get_inputs), asked again
//   whenever sway announces an input event (a device added, removed or configured);
// - anything else: nothing, and libinput's defaults stay.
// Lives on the listener thread: created there, its GSettings objects and file monitor
// belong to that thread's main context, and so do the change callbacks.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gio/gio.h>

#include "core/inputd_protocol.hpp"
#include "core/pointer_settings.hpp"

namespace tapburn::platform {

// What the desktop's settings are looked up by.
struct PointerDevice {
    std::uint32_t vendor = 0;
    std::uint32_t product = 0;
    std::string_view name;
    bool touchpad = false;  // a device that can tap
};

class DesktopPointerSettings {
public:
    // The desktop from XDG_CURRENT_DESKTOP (and SWAYSOCK); `changed` is called on the
    // thread-default main context after the settings changed.
    explicit DesktopPointerSettings(std::function<void()> changed);
    ~DesktopPointerSettings();
    DesktopPointerSettings(const DesktopPointerSettings&) = delete;
    DesktopPointerSettings& operator=(const DesktopPointerSettings&) = delete;

    PointerSettings for_device(const PointerDevice& device) const;
    // The same settings as rules for every device, for the counting service, which sees
    // the devices where this program does not.
    std::vector<inputd::PointerRule> rules() const;
    // What was read, one line: "GNOME touchpad tap on speed 0 profile flat, mouse ..."
    std::string describe() const;

private:
    void start_gnome();
    void read_gnome();
    void start_kde();
    void read_kde();
    void start_sway();
    bool sway_send(std::uint32_t type, std::string_view payload);
    void sway_message(std::uint32_t type, std::string_view payload);
    void sway_disconnect();
    static void on_gsettings_changed(GSettings*, const char*, gpointer self);
    static void on_file_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self);
    static gboolean on_sway_readable(int fd, GIOCondition condition, gpointer self);

    std::function<void()> changed_;
    SettingsDesktop desktop_ = SettingsDesktop::None;

    GSettings* gnome_touchpad_ = nullptr;
    GSettings* gnome_mouse_ = nullptr;
    PointerSettings touchpad_;  // GNOME's, for touchpads
    PointerSettings mouse_;     // GNOME's, for every other pointer

    std::string kde_path_;
    GFileMonitor* kde_monitor_ = nullptr;
    std::optional<KConfigText> kde_file_;  // nothing: no file, or one that cannot be read

    int sway_fd_ = -1;
    GSource* sway_source_ = nullptr;
    std::string sway_buffer_;                           // what was read of the next message
    std::map<std::string, PointerSettings> sway_inputs_;  // by sway's identifier
};

}  // namespace tapburn::platform
