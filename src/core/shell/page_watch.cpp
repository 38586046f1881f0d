#include "core/shell/page_watch.hpp"

#include <algorithm>

namespace tapburn {

void PageWatch::loading(Clock::time_point now) {
    state_ = State::Loading;
    heard_ = false;
    ending_for_silence_ = false;
    quiet_from_ = now;
}

void PageWatch::heartbeat(Clock::time_point now) {
    if (state_ == State::Waiting) return;  // a call the ended page left behind
    quiet_from_ = now;
    if (!heard_) {
        heard_ = true;
        state_ = State::Live;
        live_since_ = now;
    }
    if (now - live_since_ >= HEALTHY_AFTER) ends_in_a_row_ = 0;
}

void PageWatch::set_watched(bool watched, Clock::time_point now) {
    // Silence counts only from the moment the page can be expected to call again.
    if (watched && !watched_) quiet_from_ = now;
    watched_ = watched;
}

std::optional<PageWatch::Clock::duration> PageWatch::ended(PageEnd why, Clock::time_point) {
    if (state_ == State::Waiting) return std::nullopt;
    last_end_ = ending_for_silence_ ? PageEnd::Unresponsive : why;
    ending_for_silence_ = false;
    state_ = State::Waiting;
    Clock::duration delay = Clock::duration::zero();
    if (ends_in_a_row_ > 0) {
        // 1 s, 2 s, 4 s... doubling up to the longest pause (and no further shifting).
        const unsigned doublings = std::min(ends_in_a_row_ - 1, 6u);
        delay = std::min<Clock::duration>(FIRST_PAUSE * (1u << doublings), LONGEST_PAUSE);
    }
    ++ends_in_a_row_;
    return delay;
}

bool PageWatch::stuck(Clock::time_point now) {
    if (!watched_ || state_ == State::Waiting || now - quiet_from_ < HANG_LIMIT) return false;
    // Asked once per silence: if the end does not come, ask again after another limit.
    ending_for_silence_ = true;
    quiet_from_ = now;
    return true;
}

std::string page_end_line(PageEnd why, PageWatch::Clock::duration delay) {
    std::string line;
    switch (why) {
    case PageEnd::Crashed: line = "O processo da página terminou: falhou"; break;
    case PageEnd::ExceededMemory: line = "O processo da página terminou: excedeu o limite de memória"; break;
    case PageEnd::Terminated: line = "O processo da página terminou: foi encerrado"; break;
    case PageEnd::Unresponsive: line = "O processo da página terminou: parou de responder"; break;
    case PageEnd::BrowserEnded: line = "O processo do navegador terminou"; break;
    }
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(delay).count();
    if (seconds <= 0) return line + "; recarregando agora";
    return line + "; recarregando em " + std::to_string(seconds) + " s";
}

}  // namespace tapburn
