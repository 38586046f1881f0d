#include "core/input/libinput_mapping.hpp"

#include <algorithm>
#include <cmath>

namespace tapburn {

namespace {
bool is_set(std::optional<std::string_view> value) { return value && !value->empty(); }
}  // namespace

LinuxInputSource choose_linux_input_source(std::optional<std::string_view> session_type,
                                           std::optional<std::string_view> wayland_display) noexcept {
    if (session_type == "wayland") return LinuxInputSource::Libinput;
    if (session_type == "x11") return LinuxInputSource::X11Record;
    return is_set(wayland_display) ? LinuxInputSource::Libinput : LinuxInputSource::X11Record;
}

std::string_view libinput_seat(std::optional<std::string_view> xdg_seat) noexcept {
    return is_set(xdg_seat) ? *xdg_seat : std::string_view{"seat0"};
}

void PointerTracker::set_desktop(const DesktopGeometry& desktop) noexcept {
    if (!is_valid_desktop(desktop)) return;
    width_ = desktop.width;
    height_ = desktop.height;
    scale_ = desktop.scale;
    if (!has_desktop_) {
        has_desktop_ = true;
        x_ = width_ / 2.0;
        y_ = height_ / 2.0;
    }
    x_ = std::min(x_, width_ - 1.0);
    y_ = std::min(y_, height_ - 1.0);
}

InputEvent PointerTracker::clamped_move(double x, double y) noexcept {
    x_ = std::clamp(x, 0.0, width_ - 1.0);
    y_ = std::clamp(y, 0.0, height_ - 1.0);
    return InputEvent::move(x_, y_);
}

std::optional<InputEvent> PointerTracker::move_by(double dx, double dy) noexcept {
    if (!has_desktop_ || !std::isfinite(dx) || !std::isfinite(dy)) return std::nullopt;
    return clamped_move(x_ + dx * scale_, y_ + dy * scale_);
}

std::optional<InputEvent> PointerTracker::move_to(double fx, double fy) noexcept {
    if (!has_desktop_ || !std::isfinite(fx) || !std::isfinite(fy)) return std::nullopt;
    return clamped_move(fx * width_, fy * height_);
}

std::optional<InputEvent> map_device_event(const DeviceEvent& event, PointerTracker& pointer) noexcept {
    switch (event.kind) {
    case DeviceEventKind::KeyPressed: return InputEvent::of(InputKind::KeyPressed);
    case DeviceEventKind::KeyReleased: return InputEvent::of(InputKind::KeyReleased);
    case DeviceEventKind::ButtonPressed: return InputEvent::of(InputKind::ButtonPressed);
    case DeviceEventKind::ButtonReleased: return InputEvent::of(InputKind::ButtonReleased);
    case DeviceEventKind::Motion: return pointer.move_by(event.x, event.y);
    case DeviceEventKind::MotionAbsolute: return pointer.move_to(event.x, event.y);
    case DeviceEventKind::Scroll: return InputEvent::of(InputKind::WheelTurned);
    case DeviceEventKind::Other: break;
    }
    return std::nullopt;
}

}  // namespace tapburn
