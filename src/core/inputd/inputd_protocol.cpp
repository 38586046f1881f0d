#include "core/inputd/inputd_protocol.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tapburn::inputd {

namespace {

// --- Writing ---

class Writer {
public:
    explicit Writer(MessageType type) {
        bytes_.resize(HEADER_BYTES);
        put_at(4, static_cast<std::uint32_t>(type));
    }

    void u8(std::uint8_t value) { bytes_.push_back(value); }
    void u32(std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
    void f64(double value) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        u32(static_cast<std::uint32_t>(bits));
        u32(static_cast<std::uint32_t>(bits >> 32));
    }
    void bytes(const std::uint8_t* data, std::size_t size) { bytes_.insert(bytes_.end(), data, data + size); }

    std::vector<std::uint8_t> finish() && {
        put_at(0, static_cast<std::uint32_t>(bytes_.size() - HEADER_BYTES));
        return std::move(bytes_);
    }

private:
    void put_at(std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    std::vector<std::uint8_t> bytes_;
};

std::uint32_t load_u32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
}

// --- Reading: every read checks what is left first ---

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool ok() const noexcept { return ok_; }
    // Whether every byte was read and nothing was short.
    bool done() const noexcept { return ok_ && at_ == bytes_.size(); }
    void fail() noexcept { ok_ = false; }

    std::uint8_t u8() {
        if (!take(1)) return 0;
        return bytes_[at_ - 1];
    }
    std::uint32_t u32() {
        if (!take(4)) return 0;
        return load_u32(bytes_.data() + at_ - 4);
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    double f64() {
        const std::uint64_t low = u32();
        const std::uint64_t high = u32();
        return std::bit_cast<double>(low | high << 32);
    }
    std::span<const std::uint8_t> bytes(std::size_t size) {
        if (!take(size)) return {};
        return bytes_.subspan(at_ - size, size);
    }
    // What is left, to check a count against before anything is reserved for it.
    std::size_t left() const noexcept { return bytes_.size() - at_; }

private:
    bool take(std::size_t size) {
        if (!ok_ || size > bytes_.size() - at_) {
            ok_ = false;
            return false;
        }
        at_ += size;
        return true;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// --- Pointer settings: a flag byte, then the values it says are there ---

constexpr std::uint8_t HAS_TAP = 1, TAP_ON = 2, HAS_SPEED = 4, HAS_PROFILE = 8;
constexpr std::uint8_t SETTINGS_FLAGS = HAS_TAP | TAP_ON | HAS_SPEED | HAS_PROFILE;

void write_pointer_settings(Writer& out, const PointerSettings& settings) {
    std::uint8_t flags = 0;
    if (settings.tap_to_click) flags |= HAS_TAP | (*settings.tap_to_click ? TAP_ON : 0);
    if (settings.speed) flags |= HAS_SPEED;
    if (settings.profile) flags |= HAS_PROFILE;
    out.u8(flags);
    if (settings.speed) out.f64(*settings.speed);
    if (settings.profile) out.u8(static_cast<std::uint8_t>(*settings.profile));
}

bool read_pointer_settings(Reader& in, PointerSettings& settings) {
    const std::uint8_t flags = in.u8();
    if ((flags & ~SETTINGS_FLAGS) != 0 || ((flags & TAP_ON) != 0 && (flags & HAS_TAP) == 0)) return false;
    if ((flags & HAS_TAP) != 0) settings.tap_to_click = (flags & TAP_ON) != 0;
    if ((flags & HAS_SPEED) != 0) {
        const double speed = in.f64();
        // Exactly what pointer_speed would keep: a finite number already inside [-1, 1].
        if (!(speed >= -1.0 && speed <= 1.0)) return false;
        settings.speed = speed;
    }
    if ((flags & HAS_PROFILE) != 0) {
        const std::uint8_t profile = in.u8();
        if (profile > static_cast<std::uint8_t>(AccelProfile::Adaptive)) return false;
        settings.profile = static_cast<AccelProfile>(profile);
    }
    return in.ok();
}

// A position is a point of a valid screen: finite, from 0 up to the largest size.
bool valid_coordinate(double value) { return value >= 0.0 && value < double(1 << 24); }

std::expected<ProgramMessage, WireError> read_settings(Reader& in) {
    Settings settings;
    settings.repeat.delay_ms = in.u32();
    settings.repeat.rate = in.u32();
    const auto keys = in.bytes(KEY_CODES / 8);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        for (std::size_t bit = 0; bit < 8; ++bit) settings.no_repeat[i * 8 + bit] = ((keys[i] >> bit) & 1) != 0;
    }
    const DesktopGeometry screen{in.i32(), in.i32(), in.i32()};
    if (screen != DesktopGeometry{0, 0, 0}) {
        if (!is_valid_desktop(screen)) return std::unexpected(WireError::Malformed);
        settings.screen = screen;
    }
    const std::uint32_t count = in.u32();
    if (!in.ok() || count > MAX_RULES) return std::unexpected(WireError::Malformed);
    settings.rules.resize(count);
    for (PointerRule& rule : settings.rules) {
        const std::uint8_t target = in.u8();
        if (target > static_cast<std::uint8_t>(RuleTarget::SwayInput)) return std::unexpected(WireError::Malformed);
        rule.target = static_cast<RuleTarget>(target);
        if (rule.target == RuleTarget::Device) {
            rule.vendor = in.u32();
            rule.product = in.u32();
        }
        if (rule.target == RuleTarget::Device || rule.target == RuleTarget::SwayInput) {
            const std::uint32_t length = in.u32();
            if (!in.ok() || length > MAX_DEVICE_NAME) return std::unexpected(WireError::Malformed);
            const auto name = in.bytes(length);
            // A name is text up to its end: no NUL inside, which libinput's names never hold.
            if (std::ranges::find(name, std::uint8_t{0}) != name.end()) return std::unexpected(WireError::Malformed);
            rule.name.assign(name.begin(), name.end());
        }
        if (!read_pointer_settings(in, rule.settings)) return std::unexpected(WireError::Malformed);
    }
    if (!in.done()) return std::unexpected(WireError::Malformed);
    return settings;
}

std::expected<ServiceMessage, WireError> read_batch(Reader& in) {
    Batch batch;
    batch.key_presses = in.u32();
    batch.button_presses = in.u32();
    const std::uint32_t count = in.u32();
    // Checked against the bytes there before anything is reserved for them.
    if (!in.ok() || count > MAX_POSITIONS || in.left() != std::size_t{count} * 16) {
        return std::unexpected(WireError::Malformed);
    }
    batch.positions.resize(count);
    for (Position& position : batch.positions) {
        position.x = in.f64();
        position.y = in.f64();
        if (!valid_coordinate(position.x) || !valid_coordinate(position.y))
            return std::unexpected(WireError::Malformed);
    }
    if (!in.done()) return std::unexpected(WireError::Malformed);
    return batch;
}

template <typename Message>
std::expected<Message, WireError> single_u32(Reader& in, auto make) {
    const std::uint32_t value = in.u32();
    if (!in.done()) return std::unexpected(WireError::Malformed);
    return make(value);
}

}  // namespace

// --- FrameReader ---

std::expected<void, WireError> FrameReader::feed(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > room()) return std::unexpected(WireError::Oversized);
    buffered_.insert(buffered_.end(), bytes.begin(), bytes.end());
    return {};
}

std::expected<std::optional<Frame>, WireError> FrameReader::next() {
    if (buffered_.size() < HEADER_BYTES) return std::nullopt;
    const std::uint32_t length = load_u32(buffered_.data());
    if (length > max_body_) return std::unexpected(WireError::Oversized);
    if (buffered_.size() - HEADER_BYTES < length) return std::nullopt;
    Frame frame{load_u32(buffered_.data() + 4), {}};
    const auto body = buffered_.begin() + HEADER_BYTES;
    frame.body.assign(body, body + length);
    buffered_.erase(buffered_.begin(), body + length);
    return frame;
}

// --- Encoding ---

std::vector<std::uint8_t> encode(const Hello& message) {
    Writer out{MessageType::Hello};
    out.u32(message.version);
    return std::move(out).finish();
}

std::vector<std::uint8_t> encode(const Settings& message) {
    Writer out{MessageType::Settings};
    out.u32(message.repeat.delay_ms);
    out.u32(message.repeat.rate);
    for (std::size_t i = 0; i < KEY_CODES / 8; ++i) {
        std::uint8_t byte = 0;
        for (std::size_t bit = 0; bit < 8; ++bit)
            byte |= static_cast<std::uint8_t>(message.no_repeat[i * 8 + bit]) << bit;
        out.u8(byte);
    }
    const DesktopGeometry screen = message.screen.value_or(DesktopGeometry{0, 0, 0});
    out.i32(screen.width);
    out.i32(screen.height);
    out.i32(screen.scale);
    // Beyond the bounds the service would refuse the whole message: the first rules are kept.
    const std::size_t count = std::min(message.rules.size(), MAX_RULES);
    out.u32(static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const PointerRule& rule = message.rules[i];
        out.u8(static_cast<std::uint8_t>(rule.target));
        if (rule.target == RuleTarget::Device) {
            out.u32(rule.vendor);
            out.u32(rule.product);
        }
        if (rule.target == RuleTarget::Device || rule.target == RuleTarget::SwayInput) {
            std::string_view name = rule.name;
            name = name.substr(0, std::min(name.find('\0'), MAX_DEVICE_NAME));
            out.u32(static_cast<std::uint32_t>(name.size()));
            out.bytes(reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
        }
        write_pointer_settings(out, rule.settings);
    }
    return std::move(out).finish();
}

std::vector<std::uint8_t> encode(const Accepted& message) {
    Writer out{MessageType::Accepted};
    out.u32(message.version);
    return std::move(out).finish();
}

std::vector<std::uint8_t> encode(const Batch& message) {
    Writer out{MessageType::Batch};
    out.u32(message.key_presses);
    out.u32(message.button_presses);
    const std::size_t count = std::min(message.positions.size(), MAX_POSITIONS);
    out.u32(static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        out.f64(message.positions[i].x);
        out.f64(message.positions[i].y);
    }
    return std::move(out).finish();
}

std::vector<std::uint8_t> encode(const Refused& message) {
    Writer out{MessageType::Refused};
    out.u32(static_cast<std::uint32_t>(message.reason));
    return std::move(out).finish();
}

// --- Decoding ---

std::expected<ProgramMessage, WireError> decode_program_message(const Frame& frame) {
    if (frame.body.size() > MAX_PROGRAM_BODY) return std::unexpected(WireError::Oversized);
    Reader in{frame.body};
    switch (static_cast<MessageType>(frame.type)) {
    case MessageType::Hello:
        return single_u32<ProgramMessage>(in, [](std::uint32_t version) { return Hello{version}; });
    case MessageType::Settings: return read_settings(in);
    default: return std::unexpected(WireError::UnknownType);
    }
}

std::expected<ServiceMessage, WireError> decode_service_message(const Frame& frame) {
    if (frame.body.size() > MAX_SERVICE_BODY) return std::unexpected(WireError::Oversized);
    Reader in{frame.body};
    switch (static_cast<MessageType>(frame.type)) {
    case MessageType::Accepted:
        return single_u32<ServiceMessage>(in, [](std::uint32_t version) { return Accepted{version}; });
    case MessageType::Batch: return read_batch(in);
    case MessageType::Refused: {
        const std::uint32_t reason = in.u32();
        if (!in.done() || reason < static_cast<std::uint32_t>(RefusalReason::NoSession) ||
            reason > static_cast<std::uint32_t>(RefusalReason::NoReadableDevice)) {
            return std::unexpected(WireError::Malformed);
        }
        return Refused{static_cast<RefusalReason>(reason)};
    }
    default: return std::unexpected(WireError::UnknownType);
    }
}

}  // namespace tapburn::inputd
