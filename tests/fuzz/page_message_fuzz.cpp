// A message the page posts to the WebView2 shell, as the JSON text the shell receives,
// and the text the shell writes back.
//
// Properties: a parsed call survives being written out again with json_string; any
// bytes written with json_string read back as the same bytes; a rejection reply carries
// its text intact.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "windows/page_message.hpp"

namespace {

using tapburn::platform::json_string;
using tapburn::platform::PageMessage;
using tapburn::platform::parse_page_message;

std::string call_text(std::uint64_t id, std::string_view command) {
    return "{\"id\":" + std::to_string(id) + ",\"cmd\":" + json_string(command) + "}";
}

// The command of a call that carries `text` as its name.
void check_round_trip(std::uint64_t id, std::string_view text) {
    const auto again = parse_page_message(call_text(id, text));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->kind == PageMessage::Kind::Call);
    FUZZ_CHECK(again->id == id);
    FUZZ_CHECK(again->command == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (const auto message = parse_page_message(input)) {
        if (message->kind == PageMessage::Kind::Call) {
            FUZZ_CHECK(message->id <= (std::uint64_t{1} << 53));
            check_round_trip(message->id, message->command);
            // The reply names the same call and keeps a rejection's text whole: read
            // back with the error in the place of a command name.
            std::string reply = tapburn::platform::reply_message(message->id, {false, message->command});
            const std::string field = ",\"ok\":false,\"error\":";
            const std::size_t at = reply.find(field);
            FUZZ_CHECK(at != std::string::npos);
            reply.replace(at, field.size(), ",\"ok\":false,\"cmd\":");
            const auto echoed = parse_page_message(reply);
            FUZZ_CHECK(echoed && echoed->id == message->id && echoed->command == message->command);
        } else {
            FUZZ_CHECK(message->id == 0 && message->command.empty());
        }
    }

    // Any bytes at all, written as a JSON string, read back unchanged.
    check_round_trip(size, input);
    return 0;
}
