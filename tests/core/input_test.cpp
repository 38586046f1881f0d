#include <gtest/gtest.h>

#include "tmpfile_text.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <optional>
#include <string>

#include "core/input_listener.hpp"
#include "core/input_mapping.hpp"

namespace tapburn {
namespace {

using Kind = InputKind;

struct Win32Case {
    int hook_code;
    std::uint32_t message;
    std::optional<Kind> kind;
};

TEST(Win32Mapping, MessageTable) {
    const Win32Case cases[] = {
        {0, 0x0100, Kind::KeyPress},      {0, 0x0104, Kind::KeyPress},  // WM_SYSKEYDOWN (Alt+key, F10)
        {0, 0x0101, Kind::KeyRelease},    {0, 0x0105, Kind::KeyRelease},
        {0, 0x0201, Kind::ButtonPress},   {0, 0x0204, Kind::ButtonPress},
        {0, 0x0207, Kind::ButtonPress},   {0, 0x020B, Kind::ButtonPress},
        {0, 0x0202, Kind::ButtonRelease}, {0, 0x0205, Kind::ButtonRelease},
        {0, 0x0208, Kind::ButtonRelease}, {0, 0x020C, Kind::ButtonRelease},
        {0, 0x020A, Kind::Wheel},         {0, 0x020E, Kind::Wheel},
        // double-clicks and anything else: no event
        {0, 0x0203, std::nullopt}, {0, 0x0206, std::nullopt}, {0, 0x0209, std::nullopt},
        {0, 0x020D, std::nullopt}, {0, 0x0102, std::nullopt}, {0, 0x0000, std::nullopt},
        // only HC_ACTION notifications become events
        {3, 0x0100, std::nullopt}, {1, 0x0201, std::nullopt}, {-1, 0x0200, std::nullopt},
    };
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
    const X11Case cases[] = {
        {2, 38, Kind::KeyPress},       {3, 38, Kind::KeyRelease},
        {4, 1, Kind::ButtonPress},     {4, 2, Kind::ButtonPress},    {4, 3, Kind::ButtonPress},
        {4, 8, Kind::ButtonPress},     {4, 9, Kind::ButtonPress},
        {5, 1, Kind::ButtonRelease},   {5, 9, Kind::ButtonRelease},
        {4, 4, Kind::Wheel},           {4, 5, Kind::Wheel},          {4, 6, Kind::Wheel}, {4, 7, Kind::Wheel},
        {5, 4, std::nullopt},          {5, 7, std::nullopt},         // wheel step's release
        {7, 0, std::nullopt},          {12, 0, std::nullopt},        {0, 0, std::nullopt},
    };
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
    EXPECT_EQ(map_x11_wire_event(wire, sizeof wire)->kind, Kind::ButtonPress);
    EXPECT_FALSE(map_x11_wire_event(wire, 31).has_value());
    EXPECT_FALSE(map_x11_wire_event(nullptr, 32).has_value());
}

TEST(ListenerError, Text) {
    EXPECT_EQ(describe({ListenerErrorKind::KeyHook, 5}), "KeyHookError(5)");
    EXPECT_EQ(listener_error_line({ListenerErrorKind::KeyHook, 5}), "Erro ao escutar eventos: KeyHookError(5)\n");
    EXPECT_EQ(listener_error_line({ListenerErrorKind::MouseHook, 4294967295u}),
              "Erro ao escutar eventos: MouseHookError(4294967295)\n");
}

using testing_support::read_all;

TEST(RunInputListener, AppliesEveryEventOnTheCallingThread) {
    auto stats = make_shared_stats();
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    run_input_listener(stats, [](const EventCallback& emit) -> std::optional<ListenerError> {
        emit(InputEvent::of(InputKind::KeyPress));
        emit(InputEvent::of(InputKind::ButtonPress));
        emit(InputEvent::move(0, 0));
        emit(InputEvent::move(3, 4));
        return std::nullopt;  // the wait ended
    }, err);
    const StatsSnapshot snap = take_snapshot(*stats);
    EXPECT_EQ(snap.key_count, 1u);
    EXPECT_EQ(snap.click_count, 1u);
    EXPECT_EQ(snap.mouse_pixels, 5.0);
    EXPECT_EQ(read_all(err), "");  // nothing written without an error
    std::fclose(err);
}

TEST(RunInputListener, HookFailureWritesOneLineAndAppliesNothing) {
    const ListenerError errors[] = {{ListenerErrorKind::KeyHook, 5}, {ListenerErrorKind::MouseHook, 1428}};
    for (const ListenerError& failure : errors) {
        auto stats = make_shared_stats();
        std::FILE* err = std::tmpfile();
        ASSERT_NE(err, nullptr);
        run_input_listener(stats, [&](const EventCallback&) { return std::optional(failure); }, err);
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
    start_input_listener(stats, [applied, released](const EventCallback& emit) -> std::optional<ListenerError> {
        emit(InputEvent::of(InputKind::KeyPress));
        applied->set_value();
        released.wait();  // stays blocked like a real hook
        return std::nullopt;
    });
    applied_done.wait();
    EXPECT_EQ(take_snapshot(*stats).key_count, 1u);
    EXPECT_EQ(stats.use_count(), 2);  // the listener's callback holds the second reference
    release.set_value();
}

}  // namespace
}  // namespace tapburn
