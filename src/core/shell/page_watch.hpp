#pragma once
// Keeps the panel's page alive, the same way on every platform: when the web process
// that runs the page ends, the page is reloaded in a fresh one, at once the first time
// and after growing pauses if it keeps ending; when the page stops calling the host
// (it calls once a second), its process is ended so that the page can be reloaded.
// Pure: the shell feeds in what happens and the time, and carries out the answer.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tapburn {

// Why the web process that ran the page is gone.
enum class PageEnd : std::uint8_t {
    Crashed,         // it crashed or was killed from outside
    ExceededMemory,  // the web engine ended it over its memory limit
    Terminated,      // something ended it on purpose
    Unresponsive,    // it stopped answering and was ended or abandoned for that
    BrowserEnded,    // the browser process behind every page ended (Windows)
};

class PageWatch {
public:
    using Clock = std::chrono::steady_clock;

    // No call for this long: the page is stuck.
    static constexpr std::chrono::seconds HANG_LIMIT{10};
    // Pauses before the second, third... reload in a row; the first is at once.
    static constexpr std::chrono::seconds FIRST_PAUSE{1};
    static constexpr std::chrono::seconds LONGEST_PAUSE{60};
    // Calls for this long after a reload: the page is healthy again.
    static constexpr std::chrono::seconds HEALTHY_AFTER{60};

    // The page starts loading (the first time, and at every reload).
    void loading(Clock::time_point now);
    // The page called the host.
    void heartbeat(Clock::time_point now);
    // Whether the page can be expected to call: a hidden or minimised window's page is
    // throttled by the engine, and its silence means nothing.
    void set_watched(bool watched, Clock::time_point now);

    // The page's process ended. Returns how long to wait before reloading, or nothing
    // when a reload is already waiting (an end is reported once).
    std::optional<Clock::duration> ended(PageEnd why, Clock::time_point now);
    // The reason to report for the end that ended() just handled: Unresponsive when the
    // shell ended the process because stuck() said so.
    PageEnd last_end() const noexcept { return last_end_; }

    // Called about once a second: true when the page has been silent past the limit;
    // the shell then ends the page's process, whose end it reports through ended().
    bool stuck(Clock::time_point now);

private:
    enum class State : std::uint8_t { Loading, Live, Waiting };

    State state_ = State::Loading;
    Clock::time_point quiet_from_{};  // the last sign of life: a load, a call, being shown
    Clock::time_point live_since_{};  // first call after the last load
    bool heard_ = false;              // a heartbeat since the last load
    bool watched_ = true;
    bool ending_for_silence_ = false;
    unsigned ends_in_a_row_ = 0;
    PageEnd last_end_ = PageEnd::Crashed;
};

// The line for standard error: "O processo da página terminou: falhou; recarregando
// agora" (or "... em 4 s").
std::string page_end_line(PageEnd why, PageWatch::Clock::duration delay);

}  // namespace tapburn
