#pragma once
// The one command the page may call, its reply text, and the rejection texts the
// shells use for calls it does not serve.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/stats/stats.hpp"

namespace tapburn {

inline constexpr std::string_view GET_STATS_COMMAND = "get_stats";

// [key_count,click_count,mouse_pixels,mouse_meters], no white space, no line feed.
std::string encode_stats_reply(const StatsSnapshot& snapshot);

// Takes the snapshot under the lock; encoding is left to the caller, outside it.
StatsSnapshot get_stats(SharedStats& state);

// What the dispatcher did with one page call.
struct CommandResult {
    bool ok;  // true: `text` is the JSON reply; false: `text` is the rejection
    std::string text;
};

// Handles exactly "get_stats" (byte for byte). Any other name is left unhandled
// (nullopt) for the shell to reject. `state` is the shell's managed record, or null
// when none was registered. The page's arguments are never read.
std::optional<CommandResult> dispatch_command(std::string_view command, const std::shared_ptr<SharedStats>& state);

// Rejection for a command nobody handles; names the command.
std::string unknown_command_message(std::string_view command);

// Rejection when the managed record is missing; names `state` and `get_stats`.
std::string missing_state_message();

}  // namespace tapburn
