#include <gtest/gtest.h>

#include "tmpfile_text.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <optional>
#include <string>

#include "core/input/input_listener.hpp"
#include "core/input/input_mapping.hpp"

namespace tapburn {
namespace {

using Kind = InputKind;

struct Win32Case {
    int hook_code;
    std::uint32_t message;
    std::optional<Kind> kind;
};

TEST(Win32Mapping, MessageTable) {
    // clang-format off
    const Win32Case cases[] = {
        {0, 0x0100, Kind::KeyPressed},      {0, 0x0104, Kind::KeyPressed},  // WM_SYSKEYDOWN (Alt+key, F10)
        {0, 0x0101, Kind::KeyReleased},    {0, 0x0105, Kind::KeyReleased},
        {0, 0x0201, Kind::ButtonPressed},   {0, 0x0204, Kind::ButtonPressed},
        {0, 0x0207, Kind::ButtonPressed},   {0, 0x020B, Kind::ButtonPressed},
        {0, 0x0202, Kind::ButtonReleased}, {0, 0x0205, Kind::ButtonReleased},
        {0, 0x0208, Kind::ButtonReleased}, {0, 0x020C, Kind::ButtonReleased},
        {0, 0x020A, Kind::WheelTurned},         {0, 0x020E, Kind::WheelTurned},
        // double-clicks and anything else: no event
        {0, 0x0203, std::nullopt}, {0, 0x0206, std::nullopt}, {0, 0x0209, std::nullopt},
        {0, 0x020D, std::nullopt}, {0, 0x0102, std::nullopt}, {0, 0x0000, std::nullopt},
        // only HC_ACTION notifications become events
        {3, 0x0100, std::nullopt}, {1, 0x0201, std::nullopt}, {-1, 0x0200, std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        const auto event = map_win32_hook(c.hook_code, c.message, 7, 8);
        ASSERT_EQ(event.has_value(), c.kind.has_value()) << std::hex << c.message << " code " << c.hook_code;
        if (event) {
            EXPECT_EQ(event->kind, *c.kind) << std::hex << c.message;
        }
    }
}

TEST(Win32Mapping, MoveCarriesExactSignedCoordinates) {
    EXPECT_EQ(map_win32_hook(0, 0x0200, -1920, 1079), InputEvent::move(-1920.0, 1079.0));
    EXPECT_EQ(map_win32_hook(0, 0x0200, INT32_MIN, INT32_MAX), InputEvent::move(-2147483648.0, 2147483647.0));
}

struct X11Case {
    std::uint8_t type;
    std::uint8_t detail;
    std::optional<Kind> kind;
};

TEST(X11Mapping, EventTable) {
    // clang-format off
    const X11Case cases[] = {
        {2, 38, Kind::KeyPressed},       {3, 38, Kind::KeyReleased},
        {4, 1, Kind::ButtonPressed},     {4, 2, Kind::ButtonPressed},    {4, 3, Kind::ButtonPressed},
        {4, 8, Kind::ButtonPressed},     {4, 9, Kind::ButtonPressed},
        {5, 1, Kind::ButtonReleased},   {5, 9, Kind::ButtonReleased},
        {4, 4, Kind::WheelTurned},           {4, 5, Kind::WheelTurned},          {4, 6, Kind::WheelTurned}, {4, 7, Kind::WheelTurned},
        {5, 4, std::nullopt},          {5, 7, std::nullopt},         // wheel step's release
        {7, 0, std::nullopt},          {12, 0, std::nullopt},        {0, 0, std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        const auto event = map_x11_event(c.type, c.detail, 5, 6);
        ASSERT_EQ(event.has_value(), c.kind.has_value()) << int(c.type) << "/" << int(c.detail);
        if (event) {
            EXPECT_EQ(event->kind, *c.kind) << int(c.type) << "/" << int(c.detail);
        }
    }
    EXPECT_EQ(map_x11_event(6, 0, -3, 4), InputEvent::move(-3.0, 4.0));
}

TEST(X11Mapping, WireEvent) {
    unsigned char wire[32] = {};
    wire[0] = 6 | 0x80;  // MotionNotify, sent-event bit set
    const std::int16_t x = -1280, y = 1023;
    std::memcpy(wire + 20, &x, 2);
    std::memcpy(wire + 22, &y, 2);
    std::memset(wire + 24, 0x7f, 4);  // event-x/event-y: must not be read as root coordinates
    EXPECT_EQ(map_x11_wire_event(wire, sizeof wire), InputEvent::move(-1280.0, 1023.0));

    wire[0] = 4;
    wire[1] = 9;
    EXPECT_EQ(map_x11_wire_event(wire, sizeof wire)->kind, Kind::ButtonPressed);
    EXPECT_FALSE(map_x11_wire_event(wire, 31).has_value());
    EXPECT_FALSE(map_x11_wire_event(nullptr, 32).has_value());
}

TEST(ListenerError, Text) {
    EXPECT_EQ(describe_listener_error(key_hook_error(5)), "KeyHookError(5)");
    EXPECT_EQ(listener_error_line(key_hook_error(5)), "Erro ao escutar eventos: KeyHookError(5)\n");
    EXPECT_EQ(listener_error_line(mouse_hook_error(4294967295u)),
              "Erro ao escutar eventos: MouseHookError(4294967295)\n");
}

using testing_support::read_all;

TEST(RunInputListener, AppliesEveryEventOnTheCallingThread) {
    auto stats = make_shared_stats();
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    run_input_listener(
        stats,
        [](const EventCallback& emit) -> Result<void> {
            emit(InputEvent::of(InputKind::KeyPressed));
            emit(InputEvent::of(InputKind::ButtonPressed));
            emit(InputEvent::move(0, 0));
            emit(InputEvent::move(3, 4));
            return {};  // the wait ended
        },
        err);
    const StatsSnapshot snap = take_snapshot(*stats);
    EXPECT_EQ(snap.key_count, 1u);
    EXPECT_EQ(snap.click_count, 1u);
    EXPECT_EQ(snap.mouse_pixels, 5.0);
    EXPECT_EQ(read_all(err), "");  // nothing written without an error
    std::fclose(err);
}

TEST(RunInputListener, HookFailureWritesOneLineAndAppliesNothing) {
    const Error errors[] = {key_hook_error(5), mouse_hook_error(1428)};
    for (const Error& failure : errors) {
        auto stats = make_shared_stats();
        std::FILE* err = std::tmpfile();
        ASSERT_NE(err, nullptr);
        const auto failing = [&](const EventCallback&) -> Result<void> { return std::unexpected(failure); };
        run_input_listener(stats, failing, err);
        EXPECT_EQ(read_all(err), listener_error_line(failure));
        EXPECT_EQ(take_snapshot(*stats).key_count, 0u);
        std::fclose(err);
    }
}

TEST(StartInputListener, RunsDetachedAndReturnsAtOnce) {
    auto stats = make_shared_stats();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto applied = std::make_shared<std::promise<void>>();
    std::future<void> applied_done = applied->get_future();
    start_input_listener(stats, [applied, released](const EventCallback& emit) -> Result<void> {
        emit(InputEvent::of(InputKind::KeyPressed));
        applied->set_value();
        released.wait();  // stays blocked like a real hook
        return {};
    });
    applied_done.wait();
    EXPECT_EQ(take_snapshot(*stats).key_count, 1u);
    EXPECT_EQ(stats.use_count(), 2);  // the listener's callback holds the second reference
    release.set_value();
}

}  // namespace
}  // namespace tapburn
