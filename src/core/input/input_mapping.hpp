#pragma once
// Turns the notifications of each platform's global input hook into InputEvents.
// Pure functions, compiled and tested on every platform.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/stats/stats.hpp"

namespace tapburn {

// Windows low-level hooks (WH_KEYBOARD_LL / WH_MOUSE_LL). The names differ from
// <windows.h>'s macros on purpose, so that either header may come first.
namespace win32_hook {
inline constexpr int ACTION = 0;                           // HC_ACTION
inline constexpr std::uint32_t MOUSE_MOVE = 0x0200;        // WM_MOUSEMOVE
inline constexpr std::uint32_t KEY_DOWN = 0x0100;          // WM_KEYDOWN
inline constexpr std::uint32_t KEY_UP = 0x0101;            // WM_KEYUP
inline constexpr std::uint32_t SYS_KEY_DOWN = 0x0104;      // WM_SYSKEYDOWN
inline constexpr std::uint32_t SYS_KEY_UP = 0x0105;        // WM_SYSKEYUP
inline constexpr std::uint32_t LEFT_DOWN = 0x0201;         // WM_LBUTTONDOWN
inline constexpr std::uint32_t LEFT_UP = 0x0202;           // WM_LBUTTONUP
inline constexpr std::uint32_t RIGHT_DOWN = 0x0204;        // WM_RBUTTONDOWN
inline constexpr std::uint32_t RIGHT_UP = 0x0205;          // WM_RBUTTONUP
inline constexpr std::uint32_t MIDDLE_DOWN = 0x0207;       // WM_MBUTTONDOWN
inline constexpr std::uint32_t MIDDLE_UP = 0x0208;         // WM_MBUTTONUP
inline constexpr std::uint32_t WHEEL = 0x020A;             // WM_MOUSEWHEEL
inline constexpr std::uint32_t EXTRA_DOWN = 0x020B;        // WM_XBUTTONDOWN
inline constexpr std::uint32_t EXTRA_UP = 0x020C;          // WM_XBUTTONUP
inline constexpr std::uint32_t HORIZONTAL_WHEEL = 0x020E;  // WM_MOUSEHWHEEL
}  // namespace win32_hook

// One hook notification: only HC_ACTION notifications become events. `x`, `y` are
// the pointer position of the mouse record (ignored for everything but moves).
std::optional<InputEvent> map_win32_hook(int hook_code, std::uint32_t message, std::int32_t x = 0,
                                         std::int32_t y = 0) noexcept;

// X11 core protocol event codes as they appear on the wire (<X11/X.h>'s KeyPress...,
// named apart from its macros).
namespace x11_wire {
inline constexpr std::uint8_t KEY_PRESS = 2;
inline constexpr std::uint8_t KEY_RELEASE = 3;
inline constexpr std::uint8_t BUTTON_PRESS = 4;
inline constexpr std::uint8_t BUTTON_RELEASE = 5;
inline constexpr std::uint8_t MOTION_NOTIFY = 6;
}  // namespace x11_wire

// One X11 core input event. `detail` is the button number for button events
// (4-7 are wheel steps, 8 and 9 the extra buttons); root_x/root_y are root-window
// coordinates, used for MotionNotify.
std::optional<InputEvent> map_x11_event(std::uint8_t type, std::uint8_t detail, std::int16_t root_x,
                                        std::int16_t root_y) noexcept;

// One 32-byte core event in the wire layout a RECORD client receives, in this
// machine's byte order. Shorter data gives no event.
std::optional<InputEvent> map_x11_wire_event(const unsigned char* data, std::size_t size) noexcept;

}  // namespace tapburn
