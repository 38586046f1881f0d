#pragma once
// The pure half of the Linux input source that reads the kernel's devices through
// libinput: which source a session listens through, libinput's events reduced to a
// small struct of our own, and the pointer position that their motion moves inside
// the desktop. No libinput type appears here.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/input/desktop_geometry.hpp"
#include "core/stats/stats.hpp"

namespace tapburn {

// Exactly one source listens: both at once would count every event twice.
enum class LinuxInputSource : std::uint8_t {
    X11Record,  // an X11 session: the X server's RECORD extension
    Libinput,   // a Wayland session: the input devices, read through libinput
};

// From the values of XDG_SESSION_TYPE and WAYLAND_DISPLAY (nullopt: not set; an empty
// value counts as not set). "wayland" chooses libinput and "x11" RECORD; any other
// session type (none, "tty", "unspecified") goes by whether WAYLAND_DISPLAY is set.
LinuxInputSource choose_linux_input_source(std::optional<std::string_view> session_type,
                                           std::optional<std::string_view> wayland_display) noexcept;

// The seat whose devices are read: XDG_SEAT when set and not empty, else "seat0".
std::string_view libinput_seat(std::optional<std::string_view> xdg_seat) noexcept;

// One libinput event, as far as the statistics care.
enum class DeviceEventKind : std::uint8_t {
    KeyPressed,
    KeyReleased,
    ButtonPressed,  // any pointer button, a tablet tool's tip or button
    ButtonReleased,
    Motion,          // relative: x, y are libinput's accelerated delta, in logical pixels
    MotionAbsolute,  // absolute: x, y are fractions of the device's range, [0, 1)
    Scroll,          // wheel, finger or continuous scrolling
    Other,           // gestures, touch, switches, device notices, ...
};

struct DeviceEvent {
    DeviceEventKind kind = DeviceEventKind::Other;
    double x = 0.0;
    double y = 0.0;
};

// Where the pointer is, as libinput's motion moves it. libinput never says where the
// compositor's cursor is, so the tracker keeps a position of its own, in the screen
// pixels of DesktopGeometry and inside the screen, as the cursor is:
// - It starts at the centre of the first desktop it is given. The real cursor is
//   somewhere unknown; the centre is at most half the screen away from it on each
//   axis, which no other starting point guarantees, and the first push against an
//   edge brings that axis in line with the cursor, which stops at the edge too.
// - The first position it reports only becomes the record's first position (the
//   record adds travel from the second move on), so where it started adds no travel.
// - Relative motion is scaled by the monitor's scale factor, then the position is
//   kept between 0 and size - 1 on each axis: pushing against an edge adds nothing.
// - Absolute motion (tablets, virtual machines' pointers) lands at the same fraction
//   of the screen, kept inside it the same way.
// - Until a desktop is known there is nowhere to move: motion gives no event.
class PointerTracker {
public:
    // Takes the screen's size and scale. A later screen keeps the position, brought
    // inside its bounds. An invalid geometry is ignored.
    void set_desktop(const DesktopGeometry& desktop) noexcept;
    bool has_desktop() const noexcept { return has_desktop_; }

    // A pointer move by libinput's delta (logical pixels), or nothing before a desktop
    // is known or for a delta that is not a finite number.
    std::optional<InputEvent> move_by(double dx, double dy) noexcept;
    // A pointer move to fractions (fx, fy) of the screen, with the same exceptions.
    std::optional<InputEvent> move_to(double fx, double fy) noexcept;

private:
    InputEvent clamped_move(double x, double y) noexcept;

    bool has_desktop_ = false;
    double width_ = 0.0;
    double height_ = 0.0;
    double scale_ = 1.0;
    double x_ = 0.0;
    double y_ = 0.0;
};

// The input event for one device event: key and button presses and releases as such,
// scrolling as a wheel event, motion as a pointer move through `pointer`; nothing for
// the rest. libinput reports no key repeats, so a held key is one key press.
std::optional<InputEvent> map_device_event(const DeviceEvent& event, PointerTracker& pointer) noexcept;

}  // namespace tapburn
