// The desktop's pointer settings in this process: the desktop named by the environment
// picks which one reads them, each reads its own store (GSettings through GLib's key-file
// backend, kcminputrc, a fake sway socket), gives them per device and as the counting
// service's rules, and follows a change while it runs.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <glib/gstdio.h>

#include "fake_sway.hpp"
#include "linux/wayland/desktop_pointer_settings.hpp"
#include "linux/handles.hpp"

namespace {

using tapburn::AccelProfile;
using tapburn::PointerSettings;
using tapburn::inputd::PointerRule;
using tapburn::inputd::RuleTarget;
using tapburn::platform::desktop_pointer_settings;
using tapburn::platform::DesktopPointerSettings;
using tapburn::platform::Owned;
using tapburn::platform::PointerDevice;

std::string home;  // this process's XDG_CONFIG_HOME, set before GLib first looks at it

void write_config(const std::string& relative, const std::string& text) {
    const std::string path = home + "/" + relative;
    const Owned<char> folder{g_path_get_dirname(path.c_str())};
    ASSERT_EQ(g_mkdir_with_parents(folder.get(), 0700), 0);
    // Written as a settings program saves: a new file renamed over the old one.
    ASSERT_TRUE(g_file_set_contents(path.c_str(), text.c_str(), -1, nullptr)) << path;
}

// Runs the default main context (where the settings and their fakes live) until `done`.
bool wait_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

class DesktopSettings : public ::testing::Test {
protected:
    void SetUp() override {
        g_unsetenv("XDG_CURRENT_DESKTOP");
        g_unsetenv("SWAYSOCK");
        g_remove((home + "/kcminputrc").c_str());
        g_remove((home + "/glib-2.0/settings/keyfile").c_str());
    }
    void TearDown() override {
        settings_.reset();
        // Whatever the settings' sources still had queued is let go of here.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    void start(const char* current_desktop, const char* swaysock = nullptr) {
        if (current_desktop != nullptr) g_setenv("XDG_CURRENT_DESKTOP", current_desktop, TRUE);
        if (swaysock != nullptr) g_setenv("SWAYSOCK", swaysock, TRUE);
        settings_ = desktop_pointer_settings([this] { ++changes_; });
    }

    // Waits for the next announced change.
    void expect_change() {
        const int seen = changes_;
        ASSERT_TRUE(wait_until([&] { return changes_ > seen; })) << "no change announced";
    }

    std::unique_ptr<DesktopPointerSettings> settings_;
    int changes_ = 0;
};

const PointerDevice TOUCHPAD{0x1234, 0x5678, "Touch Pad", true};
const PointerDevice MOUSE{0x046d, 0xc077, "USB Optical Mouse", false};

TEST_F(DesktopSettings, GnomeGivesTheTouchpadsAndTheOtherPointersTheirSchemaAndFollowsIt) {
    write_config("glib-2.0/settings/keyfile",
                 "[org/gnome/desktop/peripherals/touchpad]\ntap-to-click=true\nspeed=0.5\n"
                 "[org/gnome/desktop/peripherals/mouse]\naccel-profile='flat'\n");
    start("ubuntu:GNOME");
    const PointerSettings touchpad{true, 0.5, AccelProfile::Default};
    const PointerSettings mouse{std::nullopt, 0.0, AccelProfile::Flat};
    EXPECT_EQ(settings_->for_device(TOUCHPAD), touchpad);
    EXPECT_EQ(settings_->for_device(MOUSE), mouse);
    EXPECT_EQ(settings_->rules(), (std::vector<PointerRule>{{RuleTarget::Touchpads, 0, 0, {}, touchpad},
                                                            {RuleTarget::OtherPointers, 0, 0, {}, mouse}}));
    EXPECT_EQ(settings_->describe(),
              "GNOME touchpad tap on speed 0.5 profile default, mouse tap - speed 0 profile flat");

    write_config("glib-2.0/settings/keyfile", "[org/gnome/desktop/peripherals/touchpad]\ntap-to-click=false\n");
    expect_change();
    ASSERT_TRUE(wait_until([&] { return settings_->for_device(TOUCHPAD).tap_to_click == false; }));
    EXPECT_EQ(settings_->for_device(TOUCHPAD), (PointerSettings{false, 0.0, AccelProfile::Default}));
    EXPECT_EQ(settings_->for_device(MOUSE), (PointerSettings{std::nullopt, 0.0, AccelProfile::Default}));
}

TEST_F(DesktopSettings, KdeGivesEachDeviceItsGroupAndFollowsTheFile) {
    write_config("kcminputrc", "[Libinput][4660][22136][Touch Pad]\nTapToClick=true\nPointerAcceleration=0.25\n");
    start("KDE");
    const PointerSettings touchpad{true, 0.25, std::nullopt};
    EXPECT_EQ(settings_->for_device(TOUCHPAD), touchpad);
    EXPECT_EQ(settings_->for_device(MOUSE), PointerSettings{});  // no group of its own
    EXPECT_EQ(settings_->rules(), (std::vector<PointerRule>{{RuleTarget::Device, 4660, 22136, "Touch Pad", touchpad}}));
    EXPECT_EQ(settings_->describe(), "KDE " + home + "/kcminputrc read");

    write_config("kcminputrc", "[Libinput][4660][22136][Touch Pad]\nTapToClick=false\n");
    expect_change();
    ASSERT_TRUE(wait_until([&] { return settings_->for_device(TOUCHPAD).tap_to_click == false; }));

    // A file removed is no settings at all, and says so.
    g_remove((home + "/kcminputrc").c_str());
    ASSERT_TRUE(wait_until([&] { return settings_->rules().empty(); })) << "the removal was not followed";
    EXPECT_EQ(settings_->for_device(TOUCHPAD), PointerSettings{});
    EXPECT_EQ(settings_->describe(), "KDE " + home + "/kcminputrc not read");
}

TEST_F(DesktopSettings, SwayGivesEachListedInputItsSettingsAndAsksAgainOnAnInputEvent) {
    FakeSway sway{home + "/sway-ipc.sock"};
    const auto inputs = [](const char* tap) {
        return std::string(R"([{"identifier":"1:1:Power_Button","type":"keyboard"},)") +
               R"({"identifier":"4660:22136:Touch_Pad","type":"touchpad","libinput":{"tap":")" + tap +
               R"(","accel_speed":-0.5,"accel_profile":"flat"}}])";
    };
    sway.set_inputs(inputs("enabled"));
    start(nullptr, sway.path().c_str());  // SWAYSOCK alone names sway
    expect_change();
    const PointerSettings touchpad{true, -0.5, AccelProfile::Flat};
    EXPECT_EQ(settings_->for_device(TOUCHPAD), touchpad);
    EXPECT_EQ(settings_->for_device(MOUSE), PointerSettings{});  // not listed
    EXPECT_EQ(settings_->rules(),
              (std::vector<PointerRule>{{RuleTarget::SwayInput, 0, 0, "4660:22136:Touch_Pad", touchpad}}));
    EXPECT_EQ(settings_->describe(), "sway, 4660:22136:Touch_Pad tap on speed -0.5 profile flat");

    sway.set_inputs(inputs("disabled"));
    expect_change();
    EXPECT_EQ(settings_->for_device(TOUCHPAD), (PointerSettings{false, -0.5, AccelProfile::Flat}));
}

TEST_F(DesktopSettings, SwayThatCannotBeReachedKeepsLibinputsDefaults) {
    start("sway", (home + "/no-such.sock").c_str());
    EXPECT_EQ(settings_->for_device(TOUCHPAD), PointerSettings{});
    EXPECT_TRUE(settings_->rules().empty());
    EXPECT_EQ(settings_->describe(), "sway not reached");
}

TEST_F(DesktopSettings, AnyOtherDesktopReadsNothing) {
    // Whatever the stores of the desktops read would say.
    write_config("glib-2.0/settings/keyfile", "[org/gnome/desktop/peripherals/touchpad]\ntap-to-click=true\n");
    write_config("kcminputrc", "[Libinput][4660][22136][Touch Pad]\nTapToClick=true\n");
    for (const char* desktop : {"XFCE", "gnome", "Hyprland"}) {
        SCOPED_TRACE(desktop);
        start(desktop);
        EXPECT_EQ(settings_->for_device(TOUCHPAD), PointerSettings{});
        EXPECT_TRUE(settings_->rules().empty());
        EXPECT_EQ(settings_->describe(), "libinput's defaults");
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const Owned<char> folder{g_dir_make_tmp("tapburn-desktop-settings-XXXXXX", nullptr)};
    if (folder == nullptr) return 1;
    home = folder.get();
    // Read once by GLib, before anything here asks it.
    g_setenv("XDG_CONFIG_HOME", folder.get(), TRUE);
    g_setenv("GSETTINGS_BACKEND", "keyfile", TRUE);
    const int result = RUN_ALL_TESTS();
    g_remove((home + "/glib-2.0/settings/keyfile").c_str());
    g_remove((home + "/glib-2.0/settings").c_str());
    g_remove((home + "/glib-2.0").c_str());
    g_remove((home + "/kcminputrc").c_str());
    g_remove(folder.get());
    return result;
}
