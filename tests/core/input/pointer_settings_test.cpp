#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/input/pointer_settings.hpp"

namespace tapburn {
namespace {

constexpr std::optional<std::string_view> unset = std::nullopt;

TEST(SettingsDesktop, CurrentDesktopTable) {
    struct Case {
        std::optional<std::string_view> current;
        std::optional<std::string_view> swaysock;
        SettingsDesktop expected;
    };
    const Case cases[] = {
        {"GNOME", unset, SettingsDesktop::Gnome},
        {"ubuntu:GNOME", unset, SettingsDesktop::Gnome},
        {"GNOME-Classic:GNOME", unset, SettingsDesktop::Gnome},
        {"KDE", unset, SettingsDesktop::Kde},
        {"sway", unset, SettingsDesktop::Sway},
        {"X-Generic:KDE", "/run/user/1000/sway-ipc.sock", SettingsDesktop::Kde},  // the named desktop first
        {unset, "/run/user/1000/sway-ipc.sock", SettingsDesktop::Sway},
        {"", "/run/user/1000/sway-ipc.sock", SettingsDesktop::Sway},
        {"XFCE", unset, SettingsDesktop::None},
        {"gnome", unset, SettingsDesktop::None},  // names are compared as written
        {"GNOME-Flashback", unset, SettingsDesktop::None},
        {"Hyprland", "", SettingsDesktop::None},
        {unset, unset, SettingsDesktop::None},
        {":", unset, SettingsDesktop::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(settings_desktop(c.current, c.swaysock), c.expected)
            << c.current.value_or("<unset>") << " / " << c.swaysock.value_or("<unset>");
    }
}

TEST(PointerSpeed, KeptInsideLibinputsRange) {
    EXPECT_EQ(pointer_speed(0.0), 0.0);
    EXPECT_EQ(pointer_speed(-0.25), -0.25);
    EXPECT_EQ(pointer_speed(1.5), 1.0);
    EXPECT_EQ(pointer_speed(-7.0), -1.0);
    EXPECT_EQ(pointer_speed(std::numeric_limits<double>::infinity()), 1.0);
    EXPECT_EQ(pointer_speed(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
}

TEST(GnomeSettings, ProfileNicksAndSpeed) {
    EXPECT_EQ(gnome_pointer_settings(true, 0.5, "flat"), (PointerSettings{true, 0.5, AccelProfile::Flat}));
    EXPECT_EQ(gnome_pointer_settings(false, -2.0, "adaptive"), (PointerSettings{false, -1.0, AccelProfile::Adaptive}));
    EXPECT_EQ(gnome_pointer_settings(std::nullopt, 0.0, "default"),
              (PointerSettings{std::nullopt, 0.0, AccelProfile::Default}));
    // A nick this program does not know (a newer schema's) is the device's default.
    EXPECT_EQ(gnome_pointer_settings(std::nullopt, 0.0, "custom").profile, AccelProfile::Default);
}

using Path = std::vector<std::string>;

TEST(KdeSettings, DeviceGroupAsKWinNestsIt) {
    EXPECT_EQ(kde_device_group(1267, 12345, "ELAN Touchpad"), (Path{"Libinput", "1267", "12345", "ELAN Touchpad"}));
    EXPECT_EQ(kde_device_group(0, 14373, " USB OPTICAL MOUSE"), (Path{"Libinput", "0", "14373", " USB OPTICAL MOUSE"}));
}

TEST(KConfigText, ReadsWhatKWinWrites) {
    const KConfigText config = KConfigText::parse(
        "top=level\n"
        "# a comment=not an entry\n"
        "[Mouse]\n"
        "X11LibInputXAccelProfileFlat=true\n"
        "\n"
        "[Libinput][1267][12345][ELAN Touchpad]\r\n"
        "TapToClick=true\r\n"
        "  PointerAcceleration = -0.200  \n"
        "Name[de]=Tastfeld\n"
        "Name=Touchpad\n"
        "Path[$e]=$HOME/x\n"
        "Escaped=a\\sb\\tc\\\\d\\qe\n"
        "not an entry\n"
        "TapToClick=false\n"
        "[Libinput][1267][12345][ELAN Touchpad][$i]\n"
        "Later=1\n"
        "[Broken\n"
        "AfterBroken=still the group before\n");
    const Path touchpad{"Libinput", "1267", "12345", "ELAN Touchpad"};
    EXPECT_EQ(config.value({}, "top"), "level");
    EXPECT_EQ(config.value({"Mouse"}, "X11LibInputXAccelProfileFlat"), "true");
    EXPECT_EQ(config.value(touchpad, "TapToClick"), "false");  // the last one
    EXPECT_EQ(config.value(touchpad, "PointerAcceleration"), "-0.200");
    EXPECT_EQ(config.value(touchpad, "Name"), "Touchpad");  // not the translation
    EXPECT_EQ(config.value(touchpad, "Path"), "$HOME/x");
    EXPECT_EQ(config.value(touchpad, "Escaped"), "a b\tc\\d\\qe");
    EXPECT_EQ(config.value(touchpad, "Later"), "1");  // [$i] is a flag
    EXPECT_EQ(config.value(touchpad, "AfterBroken"), "still the group before");
    EXPECT_EQ(config.value(touchpad, "# a comment"), std::nullopt);
    EXPECT_EQ(config.value({"Libinput", "1267", "12345"}, "TapToClick"), std::nullopt);
    EXPECT_EQ(config.value({"Libinput", "1267", "12345", "ELAN"}, "TapToClick"), std::nullopt);
    EXPECT_EQ(config.value({"Keyboard"}, "RepeatRate"), std::nullopt);
}

TEST(KdeSettings, KeysTable) {
    using Values = std::map<std::string, std::string, std::less<>>;
    struct Case {
        Values values;
        PointerSettings expected;
    };
    const Case cases[] = {
        {{}, {}},
        {{{"TapToClick", "true"}, {"PointerAcceleration", "0.200"}, {"PointerAccelerationProfile", "1"}},
         {true, 0.2, AccelProfile::Flat}},
        {{{"TapToClick", "false"}, {"PointerAcceleration", "-0.6"}, {"PointerAccelerationProfile", "2"}},
         {false, -0.6, AccelProfile::Adaptive}},
        {{{"PointerAcceleration", " 3 "}}, {std::nullopt, 1.0, std::nullopt}},
        // Values that cannot be read keep libinput's defaults.
        {{{"TapToClick", "yes"}, {"PointerAcceleration", "fast"}, {"PointerAccelerationProfile", "4"}}, {}},
        {{{"PointerAcceleration", "0.2x"}, {"PointerAccelerationProfile", ""}}, {}},
        {{{"PointerAcceleration", "nan"}}, {}},
    };
    for (const auto& c : cases) {
        const auto lookup = [&](std::string_view key) -> std::optional<std::string> {
            const auto found = c.values.find(key);
            if (found == c.values.end()) return std::nullopt;
            return found->second;
        };
        EXPECT_EQ(kde_pointer_settings(lookup), c.expected) << c.values.size() << " values";
    }
}

TEST(SwaySettings, IdentifierAsSwayWritesIt) {
    EXPECT_EQ(sway_identifier(1267, 12345, "ELAN Touchpad"), "1267:12345:ELAN_Touchpad");
    EXPECT_EQ(sway_identifier(1133, 16505, " Logitech G Pro "), "1133:16505:Logitech_G_Pro");
    EXPECT_EQ(sway_identifier(0, 0, "odd\tname\x01"), "0:0:odd_name_");
    EXPECT_EQ(sway_identifier(1, 2, ""), "1:2:");
}

TEST(SwaySettings, LibinputObjectTable) {
    EXPECT_EQ(sway_pointer_settings("enabled", 0.0, "flat"), (PointerSettings{true, 0.0, AccelProfile::Flat}));
    EXPECT_EQ(sway_pointer_settings("disabled", -0.5, "adaptive"),
              (PointerSettings{false, -0.5, AccelProfile::Adaptive}));
    // A pointer without tapping; a profile of "none" is a device without acceleration.
    EXPECT_EQ(sway_pointer_settings(unset, 2.0, "none"), (PointerSettings{std::nullopt, 1.0, std::nullopt}));
    EXPECT_EQ(sway_pointer_settings(unset, std::nullopt, unset), PointerSettings{});
}

}  // namespace
}  // namespace tapburn
