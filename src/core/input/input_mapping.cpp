#include "core/input/input_mapping.hpp"

#include <cstring>

namespace tapburn {

std::optional<InputEvent> map_win32_hook(int hook_code, std::uint32_t message, std::int32_t x,
                                         std::int32_t y) noexcept {
    using namespace win32_hook;
    if (hook_code != ACTION) return std::nullopt;
    switch (message) {
    case KEY_DOWN:
    case SYS_KEY_DOWN: return InputEvent::of(InputKind::KeyPressed);
    case KEY_UP:
    case SYS_KEY_UP: return InputEvent::of(InputKind::KeyReleased);
    case LEFT_DOWN:
    case RIGHT_DOWN:
    case MIDDLE_DOWN:
    case EXTRA_DOWN: return InputEvent::of(InputKind::ButtonPressed);
    case LEFT_UP:
    case RIGHT_UP:
    case MIDDLE_UP:
    case EXTRA_UP: return InputEvent::of(InputKind::ButtonReleased);
    case MOUSE_MOVE:
        // Every int32 is exactly representable as a double.
        return InputEvent::move(static_cast<double>(x), static_cast<double>(y));
    case WHEEL:
    case HORIZONTAL_WHEEL: return InputEvent::of(InputKind::WheelTurned);
    default:  // double-clicks and everything else
        return std::nullopt;
    }
}

namespace {
constexpr bool is_wheel_button(std::uint8_t button) { return button >= 4 && button <= 7; }
}  // namespace

std::optional<InputEvent> map_x11_event(std::uint8_t type, std::uint8_t detail, std::int16_t root_x,
                                        std::int16_t root_y) noexcept {
    using namespace x11_wire;
    switch (type) {
    case KEY_PRESS: return InputEvent::of(InputKind::KeyPressed);
    case KEY_RELEASE: return InputEvent::of(InputKind::KeyReleased);
    case BUTTON_PRESS:
        // A wheel step arrives as a press/release pair of buttons 4-7: one wheel event.
        return InputEvent::of(is_wheel_button(detail) ? InputKind::WheelTurned : InputKind::ButtonPressed);
    case BUTTON_RELEASE:
        if (is_wheel_button(detail)) return std::nullopt;
        return InputEvent::of(InputKind::ButtonReleased);
    case MOTION_NOTIFY: return InputEvent::move(static_cast<double>(root_x), static_cast<double>(root_y));
    default: return std::nullopt;
    }
}

std::optional<InputEvent> map_x11_wire_event(const unsigned char* data, std::size_t size) noexcept {
    // Core input events: type (1), detail (1), sequence (2), time (4), root (4),
    // event (4), child (4), root-x (2), root-y (2), ...; 32 bytes in all.
    constexpr std::size_t kWireEventSize = 32;
    constexpr std::size_t kRootXOffset = 20;
    if (data == nullptr || size < kWireEventSize) return std::nullopt;
    const auto type = static_cast<std::uint8_t>(data[0] & 0x7f);  // top bit: sent by SendEvent
    std::int16_t root_x = 0;
    std::int16_t root_y = 0;
    std::memcpy(&root_x, data + kRootXOffset, sizeof root_x);
    std::memcpy(&root_y, data + kRootXOffset + 2, sizeof root_y);
    return map_x11_event(type, data[1], root_x, root_y);
}

}  // namespace tapburn
