#pragma once
// Notices low-level input hooks that the system has dropped without a word. Windows
// (since 7) removes a low-level hook whose procedure does not return within
// LowLevelHooksTimeout (at most 1 s since Windows 10 1709) and never tells the program;
// a listener thread held up by paging, a loaded machine or a debugger would then count
// nothing until the program restarts. What stays visible is the system's own note of the
// last input it saw (GetLastInputInfo): input that no hook notification followed means
// the hooks are gone, and are to be installed again. Pure: the listener feeds in the
// time, the system's last-input time and when its hooks were last called, and carries
// out the answer.

#include <chrono>
#include <cstdint>

namespace tapburn {

class HookWatch {
public:
    // Milliseconds of the system's uptime clock (GetTickCount64). The system's last-input
    // time is the low 32 bits of the same clock (GetTickCount), which wraps every 49.7 days.
    using Millis = std::chrono::milliseconds;

    // How often the listener looks. Input is judged one look after it is first seen, so
    // that a hook call still on its way cannot be mistaken for a missing one.
    static constexpr Millis CHECK_INTERVAL{2000};
    // Input this close after the last hook call proves nothing: the system may note its
    // last-input time a little after calling the hooks (Wine does so once they return),
    // and Windows' clock ticks in steps of 15.6 ms.
    static constexpr Millis SLACK{1000};

    enum class Action : std::uint8_t {
        None,
        Reinstall,         // input went unseen: install the hooks again and say so
        ReinstallQuietly,  // still unseen after the last reinstall: again, said once already
    };

    // The hooks went in at `now`; the system's last input was then at `last_input`.
    HookWatch(Millis now, std::uint32_t last_input) noexcept;

    // One look. `last_call` is when a hook procedure was last called (any notification),
    // or anything not later than the installation when none has been.
    Action check(Millis now, std::uint32_t last_input, Millis last_call) noexcept;

    // The hooks were installed again at `now`, after check() asked for it.
    void reinstalled(Millis now) noexcept;

    // Whether input goes where the hooks see it. It does not while another desktop
    // receives it (the secure desktop of the lock screen, of Ctrl+Alt+Del or of an
    // elevation prompt), nor while the foreground window belongs to a program of a higher
    // integrity level (one run as administrator), whose input no hook of a program without
    // UIAccess sees: input the hooks miss then is no sign of anything. Whatever came
    // before a change, in either direction, is let go: on the way out the last keys may
    // already have gone elsewhere.
    void input_within_reach(bool reachable, Millis now) noexcept;

private:
    Millis covered_;          // input up to here needs no hook call: it came before the
                              // hooks went in, or out of their reach
    std::uint32_t last_raw_;  // the system's last-input value as last read
    Millis input_at_;         // that input on the 64-bit clock, placed when first read
    Millis judged_;           // input_at_ as it stood at the previous look
    Millis reinstalled_at_{};
    bool away_ = false;      // input goes out of the hooks' reach
    bool reported_ = false;  // reinstalled, and no hook call since
};

// The line for standard error once the hooks are installed again:
// "Eventos de entrada deixaram de chegar; ganchos reinstalados, contagem retomada\n".
const char* hooks_restored_line() noexcept;

}  // namespace tapburn
