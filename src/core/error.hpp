#pragma once
// The one error type of the seam between the core and the platforms: what went wrong,
// the system's code where there is one, and a text for the user. Carried in Result.

#include <cstdint>
#include <expected>
#include <string>

namespace tapburn {

enum class ErrorKind : std::uint8_t {
    ShellStart,    // the application shell cannot start at all (no display, no COM)
    StartupStage,  // a start-up stage of the running shell failed (window, web view, queries)
    MissingValue,  // a value the program requires is not there (window "main")
    KeyHook,       // the keyboard part of the global input hook cannot listen
    MouseHook,     // the pointer part of the global input hook cannot listen
};

struct Error {
    ErrorKind kind = ErrorKind::StartupStage;
    std::uint32_t code = 0;  // the system's error code, or 0 where there is none
    std::string message;     // Portuguese; may be empty for the input hook's errors
    friend bool operator==(const Error&, const Error&) = default;
};

template <typename T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(ErrorKind kind, std::string message, std::uint32_t code = 0) {
    return std::unexpected(Error{kind, code, std::move(message)});
}

}  // namespace tapburn
