#pragma once
// What the page posts to the WebView2 shell and what it gets back, as JSON text.
// Free of system calls, so that it builds and is tested on every platform.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/stats/stats_command.hpp"

namespace tapburn::platform {

// One message the page posted, as JSON.
struct PageMessage {
    enum class Kind : std::uint8_t { Call, Drag };
    Kind kind = Kind::Call;
    std::uint64_t id = 0;  // Call: the page's call id, echoed in the reply
    std::string command;   // Call: the command name, decoded
};

// {"id":N,"cmd":"...","args":...} is a call, {"drag":true} a drag request; anything
// else (malformed JSON, missing or non-integer id, non-string cmd) is nullopt.
std::optional<PageMessage> parse_page_message(std::string_view json);

// The reply to call `id`: {"id":N,"ok":true,"value":<reply>} for a handled command,
// {"id":N,"ok":false,"error":"<text>"} for a rejection.
std::string reply_message(std::uint64_t id, const CommandResult& result);

// `text` as a JSON string literal, quotes included.
std::string json_string(std::string_view text);

}  // namespace tapburn::platform
