#pragma once
// The pointer settings of the desktop the session runs (tap-to-click, speed, acceleration
// profile), read without privileges and followed while the program runs. One file per
// desktop, each behind the interface below:
// - GNOME (desktop_pointer_settings_gnome.cpp): the GSettings schemas
//   org.gnome.desktop.peripherals.touchpad and .mouse; GSettings announces every change;
// - KDE Plasma (desktop_pointer_settings_kde.cpp): KWin's per-device groups in the user's
//   kcminputrc, watched as a file;
// - sway (desktop_pointer_settings_sway.cpp): each input's libinput settings from sway's
//   IPC (get_inputs), asked again whenever sway announces an input event (a device added,
//   removed or configured);
// - anything else (desktop_pointer_settings.cpp): nothing, and libinput's defaults stay.
// Which one runs is settings_desktop's choice (core/input/pointer_settings.hpp).
// Lives on the listener thread: created there, its GSettings objects, file monitor and
// socket watch belong to that thread's main context, and so do the change callbacks.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/inputd/inputd_protocol.hpp"
#include "core/input/pointer_settings.hpp"
#include "linux/seat/pointer_device.hpp"

namespace tapburn::platform {

class DesktopPointerSettings {
public:
    virtual ~DesktopPointerSettings() = default;
    DesktopPointerSettings(const DesktopPointerSettings&) = delete;
    DesktopPointerSettings& operator=(const DesktopPointerSettings&) = delete;

    virtual PointerSettings for_device(const PointerDevice& device) const = 0;
    // The same settings as rules for every device, for the counting service, which sees
    // the devices where this program does not.
    virtual std::vector<inputd::PointerRule> rules() const = 0;
    // What was read, one line: "GNOME touchpad tap on speed 0 profile flat, mouse ..."
    virtual std::string describe() const = 0;

protected:
    DesktopPointerSettings() = default;
};

// The desktop's settings, chosen by XDG_CURRENT_DESKTOP (and SWAYSOCK); `changed` is
// called on the thread-default main context after the settings changed.
std::unique_ptr<DesktopPointerSettings> desktop_pointer_settings(std::function<void()> changed);

// Each desktop's own, in its own file.
std::unique_ptr<DesktopPointerSettings> gnome_desktop_settings(std::function<void()> changed);
std::unique_ptr<DesktopPointerSettings> kde_desktop_settings(std::function<void()> changed);
std::unique_ptr<DesktopPointerSettings> sway_desktop_settings(std::function<void()> changed);

// One device's settings as describe() shows them: "tap on speed 0 profile flat" ("-" for a
// value the desktop leaves to libinput).
std::string describe_settings(const PointerSettings& settings);

}  // namespace tapburn::platform
