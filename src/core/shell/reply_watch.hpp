#pragma once
// What the page already has from the host, for a page that keeps the last reply of a
// command and hands it out again until told otherwise: the page asks the host to watch
// that command, and the host holds the watch, answering it only once the command's reply
// would differ from the one the page last received, or after LONGEST_HOLD, so that a
// page with nothing new to ask for still shows now and then that it is alive. Nothing is
// sent while nothing changes. One watch at a time; pure: the shell feeds in the replies,
// the time and the current reply, and carries out the answer.

#include <chrono>
#include <map>
#include <string>
#include <string_view>

namespace tapburn {

class ReplyWatch {
public:
    using Clock = std::chrono::steady_clock;

    // Together with the page's own silence limit (PageWatch::HANG_LIMIT) this bounds how
    // long a page that stopped while nothing changed goes unnoticed: two minutes. Each
    // end of a hold costs a few round trips, some 70 wake-ups of the processes in all.
    static constexpr std::chrono::seconds LONGEST_HOLD{110};

    // A reply of `command` went to the page.
    void sent(std::string_view command, std::string_view reply);
    // The page asks to hear when `command`'s reply, now `current`, differs from the one it
    // last received. True: it already does (or the page never received one), answer at
    // once. False: the watch is held. A watch held before is dropped: answer it first.
    bool hold(std::string_view command, std::string_view current, Clock::time_point now);
    // Whether a watch is held, and on which command.
    bool holding() const noexcept { return holding_; }
    const std::string& command() const noexcept { return command_; }
    // Whether the held watch is to be answered now, the command's reply being `current`.
    bool due(std::string_view current, Clock::time_point now) const;
    // The held watch was answered.
    void release() noexcept { holding_ = false; }
    // The page is reloaded: it has nothing, and holds nothing.
    void forget() noexcept;

private:
    std::map<std::string, std::string, std::less<>> sent_;  // command -> last reply sent
    std::string command_;
    Clock::time_point held_since_{};
    bool holding_ = false;
};

}  // namespace tapburn
