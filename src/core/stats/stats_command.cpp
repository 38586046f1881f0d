#include "core/stats/stats_command.hpp"

#include "core/stats/json_number.hpp"

namespace tapburn {

std::string encode_stats_reply(const StatsSnapshot& snapshot) {
    std::string out;
    out.reserve(96);
    out += '[';
    append_json_u64(out, snapshot.key_count);
    out += ',';
    append_json_u64(out, snapshot.click_count);
    out += ',';
    append_json_double(out, snapshot.mouse_pixels);
    out += ',';
    append_json_double(out, snapshot.mouse_meters);
    out += ']';
    return out;
}

StatsSnapshot get_stats(SharedStats& state) { return take_snapshot(state); }

std::optional<CommandResult> dispatch_command(std::string_view command, const std::shared_ptr<SharedStats>& state) {
    if (command != GET_STATS_COMMAND) return std::nullopt;
    if (!state) return CommandResult{false, missing_state_message()};
    const StatsSnapshot snapshot = get_stats(*state);  // lock released here
    return CommandResult{true, encode_stats_reply(snapshot)};
}

std::string unknown_command_message(std::string_view command) {
    std::string text = "command `";
    text += command;
    text += "` is not registered";
    return text;
}

std::string missing_state_message() {
    return "argument `state` of command `get_stats` has no managed state: "
           "the state must be registered before the command is used";
}

}  // namespace tapburn
