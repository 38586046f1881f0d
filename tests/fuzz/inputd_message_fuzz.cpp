// What a peer of the counting service sends on its socket: any bytes, cut anywhere. The
// reader never holds more than one frame at its bound; every message read back is one
// that encodes to exactly the bytes it was read from, in either direction.
//
// Input: the first byte sets how many bytes each read takes (1 to 256), the rest is
// the stream.

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "check.hpp"
#include "core/inputd/inputd_protocol.hpp"

namespace {

using namespace tapburn::inputd;

std::vector<std::uint8_t> bytes_of(const Frame& frame) {
    std::vector<std::uint8_t> bytes(HEADER_BYTES);
    const auto length = static_cast<std::uint32_t>(frame.body.size());
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(length >> (8 * i));
        bytes[4 + i] = static_cast<std::uint8_t>(frame.type >> (8 * i));
    }
    bytes.insert(bytes.end(), frame.body.begin(), frame.body.end());
    return bytes;
}

template <typename Decode>
void read_stream(std::span<const std::uint8_t> stream, std::size_t chunk, std::uint32_t max_body, Decode decode) {
    FrameReader reader{max_body};
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t size = std::min({chunk, stream.size() - at, reader.room()});
        FUZZ_CHECK(size > 0);  // a full reader always holds a whole frame, taken below
        FUZZ_CHECK(reader.feed(stream.subspan(at, size)).has_value());
        at += size;
        FUZZ_CHECK(reader.buffered() <= HEADER_BYTES + max_body);
        while (true) {
            auto frame = reader.next();
            if (!frame) return;  // the connection ends here
            if (!*frame) break;
            FUZZ_CHECK((*frame)->body.size() <= max_body);
            if (auto message = decode(**frame)) {
                const auto encoded = std::visit([](const auto& m) { return encode(m); }, *message);
                FUZZ_CHECK(encoded == bytes_of(**frame));
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = std::size_t{data[0]} + 1;
    const std::span<const std::uint8_t> stream{data + 1, size - 1};
    read_stream(stream, chunk, MAX_PROGRAM_BODY, decode_program_message);
    read_stream(stream, chunk, MAX_SERVICE_BODY, decode_service_message);
    return 0;
}
