#pragma once
// The desktop-wide input hook of a Wayland session: the kernel's input devices, read
// through libinput's udev backend on the listener thread. On Wayland, Xwayland's
// RECORD sees only input aimed at X11 windows; the devices see everything.

#include <cstddef>
#include <functional>
#include <string>

#include "core/input/desktop_geometry.hpp"
#include "core/error.hpp"
#include "core/input/input_listener.hpp"
#include "core/input/libinput_mapping.hpp"

namespace tapburn::platform {

// The source for this process's session, from XDG_SESSION_TYPE and WAYLAND_DISPLAY.
LinuxInputSource session_input_source();

// Where the shell publishes the screen's size and scale for this source: one per
// process. The listener reads it at each event; motion counts once it is published.
DesktopGeometryFeed& desktop_geometry_feed();

// What a test tool may watch; the program watches nothing.
struct LibinputObserver {
    // Called on the listener thread whenever libinput adds or removes a device, with
    // the number of devices it reads from now.
    std::function<void(std::size_t devices)> devices_changed;
    // Called on the listener thread once the settings are read, and after every change
    // of them has been applied, with what is in force (CompositorKeyboard::describe and
    // DesktopPointerSettings::describe).
    std::function<void(const std::string& settings)> settings_applied;
};

// Reads every keyboard and pointer of the session's seat (XDG_SEAT, else seat0) and
// blocks the calling thread, calling `callback` there for every event:
// - devices are opened read-only and never grabbed: every other program, the
//   compositor first, keeps receiving all input;
// - devices plugged in later are read, devices removed are dropped, and neither ends
//   the wait;
// - while logind says the session is not the active one (another user switched in),
//   every device is closed and nothing is counted;
// - motion moves a pointer position inside `desktop` (see PointerTracker);
// - a key held down repeats with the delay and rate of the compositor `compositor` (a
//   WAYLAND_DISPLAY value; "" for libwayland's default), as on X11 (see KeyRepeater and
//   CompositorKeyboard);
// - touchpads tap and pointers accelerate as the desktop's settings say, followed while
//   it runs (DesktopPointerSettings).
// Fails with KeyHookError(8) if the udev backend cannot start, and with
// KeyHookError(7) if the seat has input devices but none of them can be opened; then
// it first sends the one desktop notification of notify_input_unreadable. A seat with
// no devices at all is no failure: one plugged in later is read.
Result<void> watch_libinput(const EventCallback& callback, const DesktopGeometryFeed& desktop,
                            const std::string& compositor, const LibinputObserver& observer = {});

// Tells the user, through the desktop's notification server, that input cannot be read
// and where the README explains how to allow it: a program started from the menu has
// no visible standard error. Returns whether a notification server took it.
bool notify_input_unreadable();

}  // namespace tapburn::platform
