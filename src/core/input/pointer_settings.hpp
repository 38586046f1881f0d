#pragma once
// The pointer settings a user chose in the desktop, as tapburn applies them to the input
// devices it reads itself on a Wayland session, so that a tap is a click and travel is the
// cursor's own wherever the desktop makes it so. Pure: the platform reads the values
// (GSettings, KDE's kcminputrc, sway's IPC) and applies the result through libinput.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tapburn {

enum class AccelProfile : std::uint8_t {
    Default,   // the device's own default (libinput's adaptive for mice and touchpads)
    Flat,      // a constant factor: motion times (1 + speed)
    Adaptive,  // faster movements go further
};

// One device's settings; an absent value keeps libinput's default for it.
struct PointerSettings {
    std::optional<bool> tap_to_click;
    std::optional<double> speed;  // [-1, 1], 0 is the device's normal speed
    std::optional<AccelProfile> profile;
    friend bool operator==(const PointerSettings&, const PointerSettings&) = default;
};

// Which desktop's settings apply: the first of XDG_CURRENT_DESKTOP's colon-separated
// names that is one of ours ("GNOME", "KDE", "sway"; Ubuntu's "ubuntu:GNOME" is GNOME),
// else sway when SWAYSOCK is set. Anything else keeps libinput's defaults.
enum class SettingsDesktop : std::uint8_t { None, Gnome, Kde, Sway };
SettingsDesktop settings_desktop(std::optional<std::string_view> current_desktop,
                                 std::optional<std::string_view> swaysock) noexcept;

// A speed as libinput takes it: inside [-1, 1]; nothing for a value that is not a number.
std::optional<double> pointer_speed(double value) noexcept;

// GNOME: the values of org.gnome.desktop.peripherals.{mouse,touchpad}. `tap_to_click` is
// the touchpad's (mice have none); `profile` is the accel-profile key's nick.
PointerSettings gnome_pointer_settings(std::optional<bool> tap_to_click, double speed, std::string_view profile);

// KDE's configuration files (KConfig's format), as far as reading values goes. GLib's
// key files cannot stand in: they refuse KConfig's nested group headers such as
// "[Libinput][1267][12345][ELAN Touchpad]".
// - "[a][b]" opens the group whose path is a, b; a segment starting with "$" (such as
//   "[$i]", immutable) is a flag, not part of the path;
// - "key=value", spaces around both trimmed; "key[$e]=value" is the key with flags;
//   "key[de]=value" is a translation, left out; the escapes \s \t \n \r \\ are undone;
// - "#" starts a comment line; any other line is skipped, as KConfig skips it.
// A key given twice in a group keeps its last value.
class KConfigText {
public:
    static KConfigText parse(std::string_view text);
    std::optional<std::string> value(const std::vector<std::string>& group, std::string_view key) const;
    // Every group that holds a key, in order of their paths.
    std::vector<std::vector<std::string>> groups() const;

private:
    std::map<std::vector<std::string>, std::map<std::string, std::string, std::less<>>> groups_;
};

// KDE Plasma: KWin keeps each device's settings in kcminputrc, in the group
// [Libinput][VENDOR][PRODUCT][NAME] (decimal ids, the device's name as the kernel gives
// it). `value` looks a key up in that group. Keys: TapToClick (true/false),
// PointerAcceleration (the speed, as text), PointerAccelerationProfile (libinput's bit:
// 1 flat, 2 adaptive). A value that cannot be read keeps libinput's default.
std::vector<std::string> kde_device_group(std::uint32_t vendor, std::uint32_t product, std::string_view name);
PointerSettings kde_pointer_settings(const std::function<std::optional<std::string>(std::string_view key)>& value);

// sway: an input's identifier in its IPC ("VENDOR:PRODUCT:NAME", the name's spaces as
// underscores) and the "libinput" object of get_inputs: "tap" ("enabled"/"disabled"),
// "accel_speed", "accel_profile" ("flat", "adaptive", "none").
std::string sway_identifier(std::uint32_t vendor, std::uint32_t product, std::string_view name);
PointerSettings sway_pointer_settings(std::optional<std::string_view> tap, std::optional<double> speed,
                                      std::optional<std::string_view> profile);

}  // namespace tapburn
