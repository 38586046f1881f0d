#include "core/shell/reply_watch.hpp"

namespace tapburn {

void ReplyWatch::sent(std::string_view command, std::string_view reply) {
    if (const auto found = sent_.find(command); found != sent_.end()) {
        found->second.assign(reply);
    } else {
        sent_.emplace(std::string(command), std::string(reply));
    }
}

bool ReplyWatch::hold(std::string_view command, std::string_view current, Clock::time_point now) {
    holding_ = false;
    const auto found = sent_.find(command);
    if (found == sent_.end() || found->second != current) return true;
    command_.assign(command);
    held_since_ = now;
    holding_ = true;
    return false;
}

bool ReplyWatch::due(std::string_view current, Clock::time_point now) const {
    if (!holding_) return false;
    if (now - held_since_ >= LONGEST_HOLD) return true;
    const auto found = sent_.find(command_);
    return found == sent_.end() || found->second != current;
}

void ReplyWatch::forget() noexcept {
    sent_.clear();
    holding_ = false;
}

}  // namespace tapburn
