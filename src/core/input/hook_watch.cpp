#include "core/input/hook_watch.hpp"

#include <algorithm>
#include <utility>

namespace tapburn {

namespace {

// The system's 32-bit last-input time on the 64-bit clock. Read at most a look after the
// input, its distance from `now` is small; one that reads as later than `now` (noted
// between the two clock readings) is taken as now.
HookWatch::Millis place(HookWatch::Millis now, std::uint32_t last_input) noexcept {
    const auto now_low = static_cast<std::uint32_t>(now.count());
    const auto age = static_cast<std::int32_t>(now_low - last_input);
    return age > 0 ? now - HookWatch::Millis(age) : now;
}

}  // namespace

HookWatch::HookWatch(Millis now, std::uint32_t last_input) noexcept
    : covered_(now), last_raw_(last_input), input_at_(place(now, last_input)), judged_(input_at_) {}

HookWatch::Action HookWatch::check(Millis now, std::uint32_t last_input, Millis last_call) noexcept {
    // A value is placed once, when it first changes: an idle user's old value keeps its
    // place however often the 32-bit clock wraps.
    if (last_input != last_raw_) {
        last_raw_ = last_input;
        input_at_ = place(now, last_input);
    }
    const Millis judged = std::exchange(judged_, input_at_);
    if (last_call > reinstalled_at_) reported_ = false;

    if (away_) {
        covered_ = std::max(covered_, input_at_);
        return Action::None;
    }
    if (judged <= std::max(covered_, last_call) + SLACK) return Action::None;
    return reported_ ? Action::ReinstallQuietly : Action::Reinstall;
}

void HookWatch::reinstalled(Millis now) noexcept {
    covered_ = std::max(covered_, now);
    reinstalled_at_ = now;
    reported_ = true;
}

void HookWatch::input_within_reach(bool reachable, Millis now) noexcept {
    covered_ = std::max(covered_, now);
    away_ = !reachable;
}

const char* hooks_restored_line() noexcept {
    return "Eventos de entrada deixaram de chegar; ganchos reinstalados, contagem retomada\n";
}

}  // namespace tapburn
