#pragma once
// Every code the input listener fails with, in one table. The user reads a failure as
// one line on standard error, "Erro ao escutar eventos: KeyHookError(N)" (see
// listener_error_line): KeyHookError when the keyboard part of the hook, or the hook
// as a whole, cannot listen; MouseHookError when only the pointer part cannot. Every
// cause has its own number, so that line alone tells what went wrong.
//
// Each source of input owns a range of numbers (LISTENER_CODE_RANGES):
//   1-6  X11: the RECORD extension (linux/x11/input_x11)
//   7-8  Wayland: the seat's devices, read through libinput (linux/wayland/input_libinput)
//   9    Wayland: the counting service's channel (linux/wayland/service_channel)
// The counting service can also end with 7, when it can open none of the seat's
// devices: the cause, and what the user does about it, is the same as without it.
// On Windows the codes are the system's own (GetLastError of SetWindowsHookExW), which
// keep their values and are printed as they are; they have no range of ours, as the
// two platforms never share a build.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "core/error.hpp"

namespace tapburn {

enum class ListenerFailure : std::uint32_t {
    // X11 RECORD
    ThreadsUnavailable = 1,  // Xlib has no thread support (XInitThreads)
    NoDisplay = 2,           // no X display connection could be opened
    NoRecordExtension = 3,   // the X server has no RECORD extension
    KeyboardRefused = 4,     // RECORD refused the keyboard context
    PointerRefused = 5,      // RECORD refused the pointer events
    EnableFailed = 6,        // RECORD would not start delivering
    // Wayland devices
    NoReadableDevice = 7,    // input devices were found, none could be opened
    BackendUnavailable = 8,  // libinput's udev backend could not start on the seat
    // The counting service
    ServiceRefused = 9,  // the service refused this program, or ended the channel
};

// The sources that own a range of codes.
enum class ListenerSource : std::uint8_t { X11Record, WaylandDevices, CountingService };

struct ListenerCode {
    ListenerFailure failure;
    ErrorKind kind;  // ErrorKind::KeyHook or ErrorKind::MouseHook
    ListenerSource source;
    std::string_view meaning;
};

inline constexpr std::array LISTENER_CODES{
    ListenerCode{ListenerFailure::ThreadsUnavailable, ErrorKind::KeyHook, ListenerSource::X11Record,
                 "Xlib has no thread support"},
    ListenerCode{ListenerFailure::NoDisplay, ErrorKind::KeyHook, ListenerSource::X11Record,
                 "no X display connection could be opened"},
    ListenerCode{ListenerFailure::NoRecordExtension, ErrorKind::KeyHook, ListenerSource::X11Record,
                 "the X server has no RECORD extension"},
    ListenerCode{ListenerFailure::KeyboardRefused, ErrorKind::KeyHook, ListenerSource::X11Record,
                 "RECORD refused the keyboard context"},
    ListenerCode{ListenerFailure::PointerRefused, ErrorKind::MouseHook, ListenerSource::X11Record,
                 "RECORD refused the pointer events"},
    ListenerCode{ListenerFailure::EnableFailed, ErrorKind::MouseHook, ListenerSource::X11Record,
                 "RECORD would not start delivering"},
    ListenerCode{ListenerFailure::NoReadableDevice, ErrorKind::KeyHook, ListenerSource::WaylandDevices,
                 "input devices were found, none could be opened"},
    ListenerCode{ListenerFailure::BackendUnavailable, ErrorKind::KeyHook, ListenerSource::WaylandDevices,
                 "libinput's udev backend could not start on the seat"},
    ListenerCode{ListenerFailure::ServiceRefused, ErrorKind::KeyHook, ListenerSource::CountingService,
                 "the counting service refused this program, or ended the channel"},
};

// The codes a source owns, first to last inclusive.
struct ListenerCodeRange {
    ListenerSource source;
    std::uint32_t first;
    std::uint32_t last;
};

inline constexpr std::array LISTENER_CODE_RANGES{
    ListenerCodeRange{ListenerSource::X11Record, 1, 6},
    ListenerCodeRange{ListenerSource::WaylandDevices, 7, 8},
    ListenerCodeRange{ListenerSource::CountingService, 9, 9},
};

// The table's entry for a code, if it has one.
constexpr std::optional<ListenerCode> find_listener_code(std::uint32_t code) {
    for (const ListenerCode& entry : LISTENER_CODES) {
        if (static_cast<std::uint32_t>(entry.failure) == code) return entry;
    }
    return std::nullopt;
}

// The entry of a failure; every failure has one.
constexpr const ListenerCode& listener_code(ListenerFailure failure) {
    for (const ListenerCode& entry : LISTENER_CODES) {
        if (entry.failure == failure) return entry;
    }
    std::abort();  // a failure left out of LISTENER_CODES; where evaluated as a constant, a compile error
}

// The error a source of ours fails with: the table's kind and code.
inline Error listener_error(ListenerFailure failure) {
    return Error{listener_code(failure).kind, static_cast<std::uint32_t>(failure), {}};
}

// The two failures of the hook with a system's code (Windows), kept as the system gave it.
inline Error key_hook_error(std::uint32_t code) { return Error{ErrorKind::KeyHook, code, {}}; }
inline Error mouse_hook_error(std::uint32_t code) { return Error{ErrorKind::MouseHook, code, {}}; }

}  // namespace tapburn
