#pragma once
// Turns the notifications of each platform's global input hook into InputEvents.
// Pure functions, compiled and tested on every platform.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/stats.hpp"

namespace tapburn {

// Windows low-level hooks (WH_KEYBOARD_LL / WH_MOUSE_LL).
namespace win32_msg {
inline constexpr int HC_ACTION = 0;
inline constexpr std::uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr std::uint32_t WM_KEYDOWN = 0x0100;
inline constexpr std::uint32_t WM_KEYUP = 0x0101;
inline constexpr std::uint32_t WM_SYSKEYDOWN = 0x0104;
inline constexpr std::uint32_t WM_SYSKEYUP = 0x0105;
inline constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr std::uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr std::uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr std::uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr std::uint32_t WM_MBUTTONDOWN = 0x0207;
inline constexpr std::uint32_t WM_MBUTTONUP = 0x0208;
inline constexpr std::uint32_t WM_MOUSEWHEEL = 0x020A;
inline constexpr std::uint32_t WM_XBUTTONDOWN = 0x020B;
inline constexpr std::uint32_t WM_XBUTTONUP = 0x020C;
inline constexpr std::uint32_t WM_MOUSEHWHEEL = 0x020E;
}  // namespace win32_msg

// One hook notification: only HC_ACTION notifications become events. `x`, `y` are
// the pointer position of the mouse record (ignored for everything but moves).
std::optional<InputEvent> map_win32_hook(int hook_code, std::uint32_t message,
                                         std::int32_t x = 0, std::int32_t y = 0) noexcept;

// X11 core protocol event codes as they appear on the wire.
namespace x11_event {
inline constexpr std::uint8_t KeyPress = 2;
inline constexpr std::uint8_t KeyRelease = 3;
inline constexpr std::uint8_t ButtonPress = 4;
inline constexpr std::uint8_t ButtonRelease = 5;
inline constexpr std::uint8_t MotionNotify = 6;
}  // namespace x11_event

// One X11 core input event. `detail` is the button number for button events
// (4-7 are wheel steps, 8 and 9 the extra buttons); root_x/root_y are root-window
// coordinates, used for MotionNotify.
std::optional<InputEvent> map_x11_event(std::uint8_t type, std::uint8_t detail,
                                        std::int16_t root_x, std::int16_t root_y) noexcept;

// One 32-byte core event in the wire layout a RECORD client receives, in this
// machine's byte order. Shorter data gives no event.
std::optional<InputEvent> map_x11_wire_event(const unsigned char* data, std::size_t size) noexcept;

}  // namespace tapburn
