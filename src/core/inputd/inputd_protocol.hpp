#pragma once
// The messages between the program and tapburn-inputd, the counting service of Wayland
// sessions, on its local stream socket. Pure: bytes in, messages out, and back.
//
// Every message is a frame: an 8-byte header (the body's length, then the message's
// type, both 32-bit little-endian) and the body. The program sends:
// - Hello: the protocol version it speaks, first and once;
// - Settings: what only the user's session knows - the compositor's key repeat and the
//   keys that do not repeat in its keymap, the desktop's pointer settings as rules, the
//   screen's size and scale - after Hello and again whenever any of it changes.
// The service sends:
// - Accepted: the peer was admitted, with the version the service speaks;
// - Batch: key presses (repeats included), button presses and the pointer's positions
//   in order, since the last batch; nothing that tells one key from another;
// - Refused: why the peer is not served; the service closes the connection after it.
// Sizes are bounded on both sides, and nothing read is trusted: a length over the bound
// ends the connection before its body is read; a body that is short, too long, or holds
// a value out of range is refused whole.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/input/desktop_geometry.hpp"
#include "core/input/key_repeat.hpp"
#include "core/input/pointer_settings.hpp"

namespace tapburn::inputd {

inline constexpr std::uint32_t PROTOCOL_VERSION = 1;
inline constexpr std::size_t HEADER_BYTES = 8;

// Kernel key codes 0 .. KEY_MAX (767).
inline constexpr std::size_t KEY_CODES = 768;
// Pointer rules in one Settings message, and the bytes of a device's name in one.
inline constexpr std::size_t MAX_RULES = 64;
inline constexpr std::size_t MAX_DEVICE_NAME = 255;
// Positions in one batch: 100 ms of a 1000 Hz mouse is 100.
inline constexpr std::size_t MAX_POSITIONS = 4096;

// The largest body either side accepts from the other.
inline constexpr std::uint32_t MAX_PROGRAM_BODY = 32 * 1024;                // Settings at its largest
inline constexpr std::uint32_t MAX_SERVICE_BODY = 12 + 16 * MAX_POSITIONS;  // a full Batch

enum class MessageType : std::uint32_t {
    Hello = 1,
    Settings = 2,
    Accepted = 16,
    Batch = 17,
    Refused = 18,
};

// --- Program to service ---

struct Hello {
    std::uint32_t version = PROTOCOL_VERSION;
    friend bool operator==(const Hello&, const Hello&) = default;
};

// Which pointers a rule's settings are for. A Device rule names one device by vendor,
// product and name, as KDE keys its settings; a SwayInput rule by sway's identifier of it
// (sway_identifier, in `name`); Touchpads and OtherPointers are the desktop's settings
// for every touchpad and every other pointer (GNOME).
enum class RuleTarget : std::uint8_t { Touchpads = 0, OtherPointers = 1, Device = 2, SwayInput = 3 };

struct PointerRule {
    RuleTarget target = RuleTarget::OtherPointers;
    std::uint32_t vendor = 0;  // Device rules only, as is product
    std::uint32_t product = 0;
    std::string name;  // Device and SwayInput rules
    PointerSettings settings;
    friend bool operator==(const PointerRule&, const PointerRule&) = default;
};

struct Settings {
    RepeatSettings repeat;
    std::bitset<KEY_CODES> no_repeat;       // the keys that do not repeat in the keymap
    std::optional<DesktopGeometry> screen;  // nothing until the shell knows it
    std::vector<PointerRule> rules;
    friend bool operator==(const Settings&, const Settings&) = default;
};

// --- Service to program ---

struct Accepted {
    std::uint32_t version = PROTOCOL_VERSION;
    friend bool operator==(const Accepted&, const Accepted&) = default;
};

struct Position {
    double x = 0.0;
    double y = 0.0;
    friend constexpr bool operator==(const Position&, const Position&) = default;
};

struct Batch {
    std::uint32_t key_presses = 0;
    std::uint32_t button_presses = 0;
    std::vector<Position> positions;  // in screen pixels, in the order the pointer went
    bool empty() const noexcept { return key_presses == 0 && button_presses == 0 && positions.empty(); }
    friend bool operator==(const Batch&, const Batch&) = default;
};

// Why a peer is not served.
enum class RefusalReason : std::uint32_t {
    NoSession = 1,         // the peer's user has no session on the seat
    NotInFront = 2,        // the session in front of the seat is not the peer's (or none is)
    NotLocal = 3,          // the peer's session in front is a remote one
    NotUserSession = 4,    // the session in front is the peer's, but a greeter's or lock screen's
    Busy = 5,              // the service serves as many connections as it takes
    BadMessage = 6,        // the peer sent what this protocol does not allow
    VersionMismatch = 7,   // the peer speaks another version
    NoLogind = 8,          // the service cannot ask logind who is in front
    NoReadableDevice = 9,  // the seat has input devices, and the service can open none
};

struct Refused {
    RefusalReason reason = RefusalReason::BadMessage;
    friend bool operator==(const Refused&, const Refused&) = default;
};

using ProgramMessage = std::variant<Hello, Settings>;
using ServiceMessage = std::variant<Accepted, Batch, Refused>;

// --- Frames ---

enum class WireError : std::uint8_t {
    Oversized,    // a header announces a body over the bound
    UnknownType,  // a type this direction does not carry
    Malformed,    // a body that is short, too long, or holds a value out of range
};

struct Frame {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> body;
    friend bool operator==(const Frame&, const Frame&) = default;
};

// Cuts a byte stream into frames, holding at most HEADER_BYTES + max_body bytes: the
// caller reads at most room() bytes from its socket, feeds them, then takes every frame
// that is complete. A header over the bound is an error at once, before its body comes.
class FrameReader {
public:
    explicit FrameReader(std::uint32_t max_body) : max_body_(max_body) {}

    std::size_t room() const noexcept { return HEADER_BYTES + max_body_ - buffered_.size(); }
    std::size_t buffered() const noexcept { return buffered_.size(); }

    // Takes up to room() bytes (more is an Oversized error).
    std::expected<void, WireError> feed(std::span<const std::uint8_t> bytes);
    // The next complete frame, if one is there; an error once a header is over the bound.
    std::expected<std::optional<Frame>, WireError> next();

private:
    std::uint32_t max_body_;
    std::vector<std::uint8_t> buffered_;
};

std::vector<std::uint8_t> encode(const Hello& message);
std::vector<std::uint8_t> encode(const Settings& message);
std::vector<std::uint8_t> encode(const Accepted& message);
std::vector<std::uint8_t> encode(const Batch& message);
std::vector<std::uint8_t> encode(const Refused& message);

// A frame's message, read in full and checked: unknown types, short or long bodies,
// flags or counts out of range, names too long, speeds outside [-1, 1], positions or
// screens out of range, and numbers that are not finite are refused.
std::expected<ProgramMessage, WireError> decode_program_message(const Frame& frame);
std::expected<ServiceMessage, WireError> decode_service_message(const Frame& frame);

}  // namespace tapburn::inputd
