#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "core/input/desktop_geometry.hpp"
#include "core/input/libinput_mapping.hpp"

namespace tapburn {
namespace {

using Source = LinuxInputSource;
constexpr std::optional<std::string_view> unset = std::nullopt;

struct SessionCase {
    std::optional<std::string_view> session_type;
    std::optional<std::string_view> wayland_display;
    Source expected;
};

TEST(LinuxInputSourceChoice, SessionTable) {
    const SessionCase cases[] = {
        {"wayland", "wayland-0", Source::Libinput},
        {"wayland", unset, Source::Libinput},  // the session type alone decides
        {"wayland", "", Source::Libinput},
        {"x11", unset, Source::X11Record},
        {"x11", "wayland-0", Source::X11Record},  // an X11 session with a nested compositor
        {unset, "wayland-0", Source::Libinput},
        {"", "wayland-1", Source::Libinput},
        {"tty", "wayland-0", Source::Libinput},
        {"unspecified", "wayland-0", Source::Libinput},
        {unset, unset, Source::X11Record},
        {unset, "", Source::X11Record},  // set but empty is not set
        {"tty", unset, Source::X11Record},
        {"mir", "", Source::X11Record},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choose_linux_input_source(c.session_type, c.wayland_display), c.expected)
            << c.session_type.value_or("<unset>") << " / " << c.wayland_display.value_or("<unset>");
    }
}

TEST(LibinputSeat, XdgSeatElseSeat0) {
    EXPECT_EQ(libinput_seat(unset), "seat0");
    EXPECT_EQ(libinput_seat(""), "seat0");
    EXPECT_EQ(libinput_seat("seat1"), "seat1");
}

using Kind = DeviceEventKind;

TEST(DeviceEventMapping, KindTable) {
    struct Case {
        Kind kind;
        std::optional<InputKind> expected;
    };
    // clang-format off
    const Case cases[] = {
        {Kind::KeyPressed, InputKind::KeyPressed},
        {Kind::KeyReleased, InputKind::KeyReleased},
        {Kind::ButtonPressed, InputKind::ButtonPressed},
        {Kind::ButtonReleased, InputKind::ButtonReleased},
        {Kind::Scroll, InputKind::WheelTurned},
        {Kind::Motion, InputKind::PointerMoved},
        {Kind::MotionAbsolute, InputKind::PointerMoved},
        {Kind::Other, std::nullopt},
    };
    // clang-format on
    PointerTracker pointer;
    pointer.set_desktop({1920, 1080, 1});
    for (const auto& c : cases) {
        const auto event = map_device_event({c.kind, 0.25, 0.5}, pointer);
        ASSERT_EQ(event.has_value(), c.expected.has_value()) << int(c.kind);
        if (event) {
            EXPECT_EQ(event->kind, *c.expected) << int(c.kind);
        }
    }
}

TEST(DeviceEventMapping, PressesCarryNoPosition) {
    PointerTracker pointer;
    pointer.set_desktop({1920, 1080, 1});
    EXPECT_EQ(map_device_event({Kind::KeyPressed, 7.0, 9.0}, pointer), InputEvent::of(InputKind::KeyPressed));
    EXPECT_EQ(map_device_event({Kind::ButtonPressed, 7.0, 9.0}, pointer), InputEvent::of(InputKind::ButtonPressed));
    // ...and leave the pointer where it was.
    EXPECT_EQ(map_device_event({Kind::Motion, 0.0, 0.0}, pointer), InputEvent::move(960.0, 540.0));
}

// One device event after another on a fresh tracker; nullopt where no event comes.
struct MotionCase {
    const char* name;
    std::optional<DesktopGeometry> desktop;
    std::vector<DeviceEvent> events;
    std::vector<std::optional<InputEvent>> expected;
};

TEST(PointerTracker, MotionTable) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const auto move = [](double x, double y) { return std::optional{InputEvent::move(x, y)}; };
    // clang-format off
    const MotionCase cases[] = {
        {"starts at the centre", DesktopGeometry{1920, 1080, 1},
         {{Kind::Motion, 3, 4}, {Kind::Motion, -0.5, 0.25}},
         {move(963, 544), move(962.5, 544.25)}},
        {"odd sizes: the centre is a half pixel", DesktopGeometry{1365, 767, 1},
         {{Kind::Motion, 0, 0}}, {move(682.5, 383.5)}},
        {"scale factor multiplies the logical delta", DesktopGeometry{3840, 2160, 2},
         {{Kind::Motion, 3, 4}, {Kind::Motion, -1.5, 0.125}},
         {move(1926, 1088), move(1923, 1088.25)}},
        {"right and bottom edges stop at the last pixel", DesktopGeometry{1920, 1080, 1},
         {{Kind::Motion, 5000, 0}, {Kind::Motion, 10, 10}, {Kind::Motion, 0, 9000}, {Kind::Motion, 1, 1}},
         {move(1919, 540), move(1919, 550), move(1919, 1079), move(1919, 1079)}},
        {"left and top edges stop at 0", DesktopGeometry{1920, 1080, 1},
         {{Kind::Motion, -961, -541}, {Kind::Motion, -3, -4}, {Kind::Motion, 2.5, 0}},
         {move(0, 0), move(0, 0), move(2.5, 0)}},
        {"clamped after scaling", DesktopGeometry{200, 100, 3},
         {{Kind::Motion, 33, -10}, {Kind::Motion, 0.5, 1}},
         {move(199, 20), move(199, 23)}},
        {"absolute lands at the same fraction of the screen", DesktopGeometry{1920, 1080, 2},
         {{Kind::MotionAbsolute, 0, 0}, {Kind::MotionAbsolute, 0.5, 0.25}, {Kind::MotionAbsolute, 0.75, 0.5}},
         {move(0, 0), move(960, 270), move(1440, 540)}},
        {"absolute is not scaled and stays inside", DesktopGeometry{1920, 1080, 2},
         {{Kind::MotionAbsolute, 0.9999999, 0.9999999}, {Kind::MotionAbsolute, 1.25, -0.1}},
         {move(1919, 1079), move(1919, 0)}},
        {"relative continues from an absolute position", DesktopGeometry{1920, 1080, 1},
         {{Kind::MotionAbsolute, 0.25, 0.25}, {Kind::Motion, -3, 4}},
         {move(480, 270), move(477, 274)}},
        {"no desktop yet: no move", std::nullopt,
         {{Kind::Motion, 3, 4}, {Kind::MotionAbsolute, 0.5, 0.5}}, {std::nullopt, std::nullopt}},
        {"a delta that is not a number is dropped", DesktopGeometry{1920, 1080, 1},
         {{Kind::Motion, nan, 1}, {Kind::Motion, 1, inf}, {Kind::MotionAbsolute, nan, 0}, {Kind::Motion, 1, 1}},
         {std::nullopt, std::nullopt, std::nullopt, move(961, 541)}},
        {"one-pixel screen", DesktopGeometry{1, 1, 1},
         {{Kind::Motion, 0, 0}, {Kind::Motion, -5, 5}}, {move(0, 0), move(0, 0)}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PointerTracker pointer;
        if (c.desktop) pointer.set_desktop(*c.desktop);
        ASSERT_EQ(c.events.size(), c.expected.size());
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            EXPECT_EQ(map_device_event(c.events[i], pointer), c.expected[i]) << "event " << i;
        }
    }
}

TEST(PointerTracker, LaterDesktopKeepsThePositionInsideItsBounds) {
    PointerTracker pointer;
    EXPECT_FALSE(pointer.has_desktop());
    pointer.set_desktop({0, 1080, 1});  // invalid: ignored
    EXPECT_FALSE(pointer.has_desktop());
    pointer.set_desktop({1920, 1080, 1});
    ASSERT_TRUE(pointer.has_desktop());
    EXPECT_EQ(pointer.move_by(900, 500), InputEvent::move(1860, 1040));
    pointer.set_desktop({3840, 2160, 2});  // a bigger screen: nothing moves
    EXPECT_EQ(pointer.move_by(0, 0), InputEvent::move(1860, 1040));
    pointer.set_desktop({1280, 800, 1});  // a smaller one: back inside
    EXPECT_EQ(pointer.move_by(0, 0), InputEvent::move(1279, 799));
    pointer.set_desktop({1280, 800, -2});  // invalid: the last valid one stays
    EXPECT_EQ(pointer.move_by(-1, -1), InputEvent::move(1278, 798));
}

// The tracker's moves applied to a record, as the listener does.
Stats travel(const DesktopGeometry& desktop, const std::vector<DeviceEvent>& events) {
    PointerTracker pointer;
    pointer.set_desktop(desktop);
    Stats stats;
    for (const auto& e : events) {
        if (auto event = map_device_event(e, pointer)) apply_event_unlocked(stats, *event);
    }
    return stats;
}

TEST(PointerTrackerTravel, FirstMoveOnlySetsThePosition) {
    const Stats stats = travel({1920, 1080, 1}, {{Kind::Motion, 300, 400}});
    EXPECT_EQ(stats.mouse_pixels, 0.0);  // not 500 from the assumed centre
    EXPECT_EQ(stats.last_x, 1260.0);
    EXPECT_EQ(stats.last_y, 940.0);
}

TEST(PointerTrackerTravel, EachThreeFourMoveIsExactlyFivePixels) {
    std::vector<DeviceEvent> events(11, DeviceEvent{Kind::Motion, 3, 4});
    EXPECT_EQ(travel({1920, 1080, 1}, events).mouse_pixels, 50.0);
    EXPECT_EQ(travel({3840, 2160, 2}, events).mouse_pixels, 100.0);  // scale 2: 10 px each
    EXPECT_EQ(travel({1920, 1080, 1}, events).mouse_meters(), 50.0 / PIXELS_PER_METER);
}

TEST(PointerTrackerTravel, PushingAgainstAnEdgeAddsNothing) {
    // From the centre (50, 40) of a 100x80 screen: 9 moves of (3, 4) reach y = 76, the
    // tenth is stopped at y = 79 (3 across, 3 down), then the pointer slides along the
    // bottom edge 3 px a move until x = 99, and from then on adds nothing.
    std::vector<DeviceEvent> events(40, DeviceEvent{Kind::Motion, 3, 4});
    const Stats stats = travel({100, 80, 1}, events);
    double expected = 0.0;
    for (int i = 0; i < 8; ++i) expected += 5.0;  // the first of the 9 only sets the position
    expected += std::sqrt(3.0 * 3.0 + 3.0 * 3.0);
    for (int x = 80; x < 98; x += 3) expected += 3.0;  // 80 -> 98 along the edge
    expected += 1.0;                                   // 98 -> 99
    EXPECT_EQ(stats.last_x, 99.0);
    EXPECT_EQ(stats.last_y, 79.0);
    EXPECT_EQ(stats.mouse_pixels, expected);

    // Pushing further changes nothing at all.
    std::vector<DeviceEvent> more = events;
    more.insert(more.end(), 25, DeviceEvent{Kind::Motion, 30, 40});
    EXPECT_EQ(travel({100, 80, 1}, more).mouse_pixels, expected);
}

TEST(PointerTrackerTravel, BackAndForthAcrossTheScreenIsThePathLength) {
    // Edge to edge and back on a 1920-wide screen: 1919 px each way.
    const Stats stats = travel({1920, 1080, 1},
                               {{Kind::MotionAbsolute, 0, 0.5}, {Kind::Motion, 5000, 0}, {Kind::Motion, -5000, 0}});
    EXPECT_EQ(stats.mouse_pixels, 2.0 * 1919.0);
}

TEST(DesktopGeometryFeed, PublishesWholeGeometries) {
    DesktopGeometryFeed feed;
    std::uint64_t seen = 0;
    EXPECT_EQ(feed.current(), std::nullopt);
    EXPECT_EQ(feed.changed_since(seen), std::nullopt);

    EXPECT_TRUE(feed.publish({1920, 1080, 1}));
    EXPECT_EQ(feed.changed_since(seen), (DesktopGeometry{1920, 1080, 1}));
    EXPECT_EQ(feed.changed_since(seen), std::nullopt);  // nothing new
    EXPECT_TRUE(feed.publish({1920, 1080, 1}));
    EXPECT_EQ(feed.changed_since(seen), std::nullopt);  // the same again

    EXPECT_TRUE(feed.publish({16777215, 32767, 65535}));  // the largest it carries
    EXPECT_EQ(feed.changed_since(seen), (DesktopGeometry{16777215, 32767, 65535}));

    const DesktopGeometry refused[] = {{0, 1080, 1},     {1920, 0, 1},        {1920, 1080, 0},
                                       {-1920, 1080, 1}, {16777216, 1080, 1}, {1920, 1080, 65536}};
    for (const auto& d : refused) {
        EXPECT_FALSE(feed.publish(d)) << d.width << "x" << d.height << "@" << d.scale;
    }
    EXPECT_EQ(feed.current(), (DesktopGeometry{16777215, 32767, 65535}));
}

TEST(DesktopGeometryFeed, ReaderNeverSeesAMixOfTwoGeometries) {
    DesktopGeometryFeed feed;
    const DesktopGeometry a{1920, 1080, 1};
    const DesktopGeometry b{3840, 2160, 2};
    feed.publish(a);
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) feed.publish(i % 2 ? a : b);
    });
    int mixed = 0;
    for (int i = 0; i < 20000; ++i) {
        const auto now = feed.current();
        if (!now || (*now != a && *now != b)) ++mixed;
    }
    writer.join();
    EXPECT_EQ(mixed, 0);
}

}  // namespace
}  // namespace tapburn
