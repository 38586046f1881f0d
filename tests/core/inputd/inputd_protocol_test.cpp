#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/inputd/inputd_protocol.hpp"

namespace tapburn::inputd {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Every frame in `bytes`, read through a reader fed `chunk` bytes at a time.
std::vector<Frame> frames_of(const Bytes& bytes, std::size_t chunk, std::uint32_t max_body) {
    FrameReader reader{max_body};
    std::vector<Frame> frames;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        const std::size_t size = std::min(chunk, bytes.size() - at);
        EXPECT_TRUE(reader.feed({bytes.data() + at, size}));
        while (true) {
            auto frame = reader.next();
            EXPECT_TRUE(frame) << "at byte " << at;
            if (!frame || !*frame) break;
            frames.push_back(std::move(**frame));
        }
    }
    EXPECT_EQ(reader.buffered(), 0u);
    return frames;
}

Frame frame_of(const Bytes& bytes) {
    auto frames = frames_of(bytes, bytes.size(), std::max(MAX_PROGRAM_BODY, MAX_SERVICE_BODY));
    EXPECT_EQ(frames.size(), 1u);
    return frames.empty() ? Frame{} : frames.front();
}

Settings full_settings() {
    Settings settings;
    settings.repeat = {500, 33};
    settings.no_repeat.set(0).set(29).set(42).set(767);
    settings.screen = DesktopGeometry{2560, 1440, 2};
    settings.rules = {
        {RuleTarget::Touchpads, 0, 0, "", {true, -0.25, AccelProfile::Flat}},
        {RuleTarget::OtherPointers, 0, 0, "", {std::nullopt, 1.0, std::nullopt}},
        {RuleTarget::Device, 1267, 12345, "ELAN Touchpad", {false, std::nullopt, AccelProfile::Adaptive}},
        {RuleTarget::Device, 0xffffffffu, 0, std::string(MAX_DEVICE_NAME, 'n'), {}},
        {RuleTarget::SwayInput, 0, 0, "1267:12345:ELAN_Touchpad", {true, std::nullopt, std::nullopt}},
    };
    return settings;
}

Batch full_batch() {
    Batch batch{12, 3, {}};
    for (int i = 0; i < 100; ++i) batch.positions.push_back({i * 1.5, 1439.0 - i * 0.1});
    return batch;
}

TEST(InputdProtocol, EveryMessageComesBackAsItWasSent) {
    const std::vector<ProgramMessage> program = {
        Hello{},
        Hello{7},
        Settings{},
        full_settings(),
        Settings{{0, 0}, {}, std::nullopt, std::vector<PointerRule>(MAX_RULES)},
    };
    for (const ProgramMessage& message : program) {
        const Bytes bytes = std::visit([](const auto& m) { return encode(m); }, message);
        EXPECT_EQ(decode_program_message(frame_of(bytes)), message) << "program message " << message.index();
    }
    Batch largest;
    largest.positions.assign(MAX_POSITIONS, Position{16'777'215.5, 0.0});
    const std::vector<ServiceMessage> service = {
        Accepted{},
        Batch{},
        full_batch(),
        largest,
        Batch{0xffffffffu, 0xffffffffu, {}},
        Refused{RefusalReason::NoSession},
        Refused{RefusalReason::NoReadableDevice},
    };
    for (const ServiceMessage& message : service) {
        const Bytes bytes = std::visit([](const auto& m) { return encode(m); }, message);
        EXPECT_EQ(decode_service_message(frame_of(bytes)), message) << "service message " << message.index();
    }
}

TEST(InputdProtocol, BoundsAreKeptWhenEncoding) {
    Settings settings;
    settings.rules.assign(MAX_RULES + 5, PointerRule{RuleTarget::Device, 1, 2, std::string(1000, 'x'), {}});
    settings.rules[0].name = std::string("pad\0hidden", 10);
    const auto decoded = decode_program_message(frame_of(encode(settings)));
    ASSERT_TRUE(decoded);
    const auto& rules = std::get<Settings>(*decoded).rules;
    ASSERT_EQ(rules.size(), MAX_RULES);
    EXPECT_EQ(rules[0].name, "pad");
    EXPECT_EQ(rules[1].name.size(), MAX_DEVICE_NAME);

    Batch batch;
    batch.positions.assign(MAX_POSITIONS + 1, Position{1.0, 2.0});
    const auto read = decode_service_message(frame_of(encode(batch)));
    ASSERT_TRUE(read);
    EXPECT_EQ(std::get<Batch>(*read).positions.size(), MAX_POSITIONS);
}

TEST(InputdProtocol, FramesComeWholeHoweverTheStreamIsCut) {
    Bytes stream;
    for (const Bytes& part : {encode(Hello{}), encode(full_settings()), encode(Hello{2}), encode(Settings{})}) {
        stream.insert(stream.end(), part.begin(), part.end());
    }
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{97}, stream.size()}) {
        const auto frames = frames_of(stream, chunk, MAX_PROGRAM_BODY);
        ASSERT_EQ(frames.size(), 4u) << "chunk " << chunk;
        EXPECT_EQ(decode_program_message(frames[1]), ProgramMessage{full_settings()});
        EXPECT_EQ(decode_program_message(frames[2]), ProgramMessage{Hello{2}});
    }
}

TEST(InputdProtocol, AnOversizedFrameIsRefusedAtItsHeader) {
    FrameReader reader{MAX_PROGRAM_BODY};
    // A header announcing one byte over the bound: refused before any of its body comes.
    const Bytes header = {0x01, 0x80, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};
    ASSERT_TRUE(reader.feed(header));
    EXPECT_EQ(reader.next(), std::unexpected(WireError::Oversized));

    // At the bound exactly, the reader waits for the body; it never holds more.
    FrameReader at_bound{16};
    ASSERT_TRUE(at_bound.feed(Bytes{16, 0, 0, 0, 2, 0, 0, 0}));
    const auto waiting = at_bound.next();
    ASSERT_TRUE(waiting);
    EXPECT_FALSE(waiting->has_value());
    EXPECT_EQ(at_bound.room(), 16u);
    EXPECT_EQ(at_bound.feed(Bytes(17, 0)), std::unexpected(WireError::Oversized));
    ASSERT_TRUE(at_bound.feed(Bytes(16, 0)));
    const auto frame = at_bound.next();
    ASSERT_TRUE(frame && *frame);
    EXPECT_EQ((*frame)->body.size(), 16u);
}

// A valid message with its body changed by `change`; the decoder must refuse it.
struct BadBody {
    const char* name;
    Bytes message;
    std::function<void(Bytes& body)> change;
    WireError expected = WireError::Malformed;
    std::optional<std::uint32_t> type = std::nullopt;  // in place of the message's own
};

void put_u32(Bytes& body, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) body[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void put_f64(Bytes& body, std::size_t at, double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    put_u32(body, at, static_cast<std::uint32_t>(bits));
    put_u32(body, at + 4, static_cast<std::uint32_t>(bits >> 32));
}

// Offsets in a Settings body: delay, rate, 96 bytes of keys, the screen, the rule count.
constexpr std::size_t SCREEN_AT = 8 + KEY_CODES / 8, RULES_AT = SCREEN_AT + 12, FIRST_RULE_AT = RULES_AT + 4;

Settings one_rule(PointerRule rule) {
    Settings settings;
    settings.rules = {std::move(rule)};
    return settings;
}

TEST(InputdProtocol, BodiesOutOfBoundsOrRangeAreRefusedWhole) {
    const Bytes device_rule = encode(one_rule({RuleTarget::Device, 1, 2, "mouse", {true, 0.5, AccelProfile::Flat}}));
    const std::size_t name_length_at = FIRST_RULE_AT + 1 + 8;
    const std::size_t name_at = name_length_at + 4;
    const std::size_t flags_at = name_at + 5;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const BadBody program[] = {
        {"hello with a byte more", encode(Hello{}), [](Bytes& b) { b.push_back(0); }},
        {"hello short", encode(Hello{}), [](Bytes& b) { b.pop_back(); }},
        {"settings with a byte more", encode(full_settings()), [](Bytes& b) { b.push_back(0); }},
        {"rule count over the bound", encode(Settings{}), [](Bytes& b) { put_u32(b, RULES_AT, MAX_RULES + 1); }},
        {"rule count over what is there", encode(Settings{}), [](Bytes& b) { put_u32(b, RULES_AT, 1); }},
        {"rule count of 2^32 - 1", encode(Settings{}), [](Bytes& b) { put_u32(b, RULES_AT, 0xffffffffu); }},
        {"unknown rule target", device_rule, [](Bytes& b) { b[FIRST_RULE_AT] = 4; }},
        {"name over the bound", device_rule, [&](Bytes& b) { put_u32(b, name_length_at, MAX_DEVICE_NAME + 1); }},
        {"name longer than the body", device_rule, [&](Bytes& b) { put_u32(b, name_length_at, 200); }},
        {"NUL inside the name", device_rule, [&](Bytes& b) { b[name_at + 2] = 0; }},
        {"unknown settings flag", device_rule, [&](Bytes& b) { b[flags_at] |= 0x10; }},
        {"tap on without tap set", device_rule, [&](Bytes& b) { b[flags_at] &= ~1; }},
        {"speed NaN", device_rule, [&](Bytes& b) { put_f64(b, flags_at + 1, nan); }},
        {"speed infinite", device_rule, [&](Bytes& b) { put_f64(b, flags_at + 1, -inf); }},
        {"speed above 1", device_rule, [&](Bytes& b) { put_f64(b, flags_at + 1, 1.0000001); }},
        {"unknown profile", device_rule, [&](Bytes& b) { b[flags_at + 9] = 3; }},
        {"screen of zero width", encode(full_settings()), [](Bytes& b) { put_u32(b, SCREEN_AT, 0); }},
        {"screen of negative height", encode(full_settings()),
         [](Bytes& b) { put_u32(b, SCREEN_AT + 4, 0xffffffffu); }},
        {"screen of scale 0", encode(full_settings()), [](Bytes& b) { put_u32(b, SCREEN_AT + 8, 0); }},
        {"a service message", encode(Accepted{}), [](Bytes&) {}, WireError::UnknownType},
        {"type 0", encode(Hello{}), [](Bytes&) {}, WireError::UnknownType, 0},
        {"type of no message", encode(Hello{}), [](Bytes&) {}, WireError::UnknownType, 3},
    };
    for (const BadBody& bad : program) {
        Frame frame = frame_of(bad.message);
        if (bad.type) frame.type = *bad.type;
        bad.change(frame.body);
        EXPECT_EQ(decode_program_message(frame), std::unexpected(bad.expected)) << bad.name;
    }

    const Bytes batch = encode(Batch{1, 2, {{10.0, 20.0}, {11.0, 21.0}}});
    constexpr std::size_t POSITIONS_AT = 12;
    const BadBody service[] = {
        {"position count over the bound", batch, [](Bytes& b) { put_u32(b, 8, MAX_POSITIONS + 1); }},
        {"position count over what is there", batch, [](Bytes& b) { put_u32(b, 8, 3); }},
        {"position count under what is there", batch, [](Bytes& b) { put_u32(b, 8, 1); }},
        {"position NaN", batch, [&](Bytes& b) { put_f64(b, POSITIONS_AT + 16, nan); }},
        {"position infinite", batch, [&](Bytes& b) { put_f64(b, POSITIONS_AT + 8, inf); }},
        {"position negative", batch, [](Bytes& b) { put_f64(b, POSITIONS_AT, -0.5); }},
        {"position beyond any screen", batch, [](Bytes& b) { put_f64(b, POSITIONS_AT, 16'777'216.0); }},
        {"refusal reason 0", encode(Refused{}), [](Bytes& b) { put_u32(b, 0, 0); }},
        {"refusal reason unknown", encode(Refused{}), [](Bytes& b) { put_u32(b, 0, 10); }},
        {"accepted short", encode(Accepted{}), [](Bytes& b) { b.resize(3); }},
        {"a program message", encode(Hello{}), [](Bytes&) {}, WireError::UnknownType},
    };
    for (const BadBody& bad : service) {
        Frame frame = frame_of(bad.message);
        bad.change(frame.body);
        EXPECT_EQ(decode_service_message(frame), std::unexpected(bad.expected)) << bad.name;
    }
}

TEST(InputdProtocol, EveryCutOfABodyIsRefused) {
    for (const Bytes& message : {encode(full_settings()), encode(full_batch())}) {
        const Frame whole = frame_of(message);
        const bool program = whole.type == static_cast<std::uint32_t>(MessageType::Settings);
        for (std::size_t size = 0; size < whole.body.size(); ++size) {
            Frame cut{whole.type, {whole.body.begin(), whole.body.begin() + static_cast<std::ptrdiff_t>(size)}};
            const bool refused = program ? !decode_program_message(cut).has_value()
                                         : !decode_service_message(cut).has_value();
            EXPECT_TRUE(refused) << (program ? "settings" : "batch") << " cut at " << size;
        }
    }
}

}  // namespace
}  // namespace tapburn::inputd
