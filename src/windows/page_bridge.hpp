#pragma once
// What passes between the page and the WebView2 shell, as text: the page's origin,
// the script that places the host bridge in the page, the messages the page posts
// and the replies it gets. No system calls here; webview_host.cpp does the talking.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/stats_command.hpp"

namespace tapburn::windows {

// The page is served from this origin, which never reaches the network: every request
// to it is answered from the asset table. ".localhost" names resolve to this machine.
inline constexpr std::string_view APP_ORIGIN = "https://tapburn.localhost";

// The address the window loads for a configured page, e.g. "index.html".
std::string page_url(std::string_view page);

// True for the origin itself and for every URI below it; false for any other origin,
// including look-alikes such as "https://tapburn.localhost.evil.test/".
bool is_app_uri(std::string_view uri);

// The path part of an app URI, without query or fragment ("" for the bare origin);
// nullopt for a URI of another origin.
std::optional<std::string> app_request_path(std::string_view uri);

// The header block of a served asset: its content type and nothing else.
std::string response_headers(std::string_view content_type);

// Injected into every document before its own scripts: defines window.tapburnHost with
// invoke(cmd, args, options) returning a promise, in the top document only. With
// `native_drag` false it also turns a press on an element styled
// `-webkit-app-region: drag` into a drag request for the host.
std::string bridge_script(bool native_drag);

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

}  // namespace tapburn::windows
