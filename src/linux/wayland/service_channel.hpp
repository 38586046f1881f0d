#pragma once
// The program's side of tapburn-inputd, the counting service of Wayland sessions: the
// channel to it on its socket. The program hands it what only the session knows - the
// compositor's key repeat and the keys that do not repeat (CompositorKeyboard), the
// desktop's pointer settings (DesktopPointerSettings::rules) and the screen's size and
// scale - and gets back batches of key presses, button presses and pointer positions,
// at most ten a second whatever the rate of input, which it applies in order.

#include <optional>
#include <string>

#include "core/input/desktop_geometry.hpp"
#include "core/error.hpp"
#include "core/input/input_listener.hpp"
#include "linux/wayland/input_libinput.hpp"

namespace tapburn::platform {

// Where the package's tapburn-inputd.socket listens.
inline constexpr const char* INPUTD_SOCKET = "/run/tapburn/inputd.socket";

// Counts through the service listening at `path`, blocking the calling thread like
// watch_libinput. Nothing at once when no service is there (no socket, or nobody
// listening on it): the caller reads the devices itself. Once the service has been
// there, the program waits for it: when it ends the channel (restarted by its socket, or
// gone when idle), is not there for a moment, or refuses for a reason that can change
// (another user is in front, the session is not the seat's), the line of KeyHookError(9)
// is written once to standard error and the program connects again after a wait of
// 0.25 s doubling up to 30 s (ReconnectBackoff), counting on into the same figures once
// served. Fails with KeyHookError(9) when the service refuses what this program sends
// (another version), and with KeyHookError(7), after the notification of
// notify_input_unreadable, when the service can open none of the seat's devices.
std::optional<Result<void>> watch_service(const EventCallback& callback, const DesktopGeometryFeed& desktop,
                                          const std::string& compositor, const std::string& path,
                                          const LibinputObserver& observer = {});

}  // namespace tapburn::platform
