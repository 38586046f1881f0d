#pragma once
// Process-wide set-up of the Linux program, made before any thread starts.

namespace tapburn::platform {

// Whether Xlib's thread support could be switched on. The input listener and GTK then
// use their own connections from two threads; without it the listener cannot run.
bool xlib_threads_ready() noexcept;

}  // namespace tapburn::platform
