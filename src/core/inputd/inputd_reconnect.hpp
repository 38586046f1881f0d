#pragma once
// When the program connects to the counting service again. The service may be restarted
// (by its socket, after a crash or an update) or refuse for a while (another user is in
// front of the seat, logind is restarting): the program tries again, waiting 0.25 s, then
// twice as long after each failed try, up to 30 s, so that a refusal that lasts costs a
// try every half minute and not a loop. Being served again starts the waits over.
// Refusals that no wait changes (a message or a version the service does not take, a
// seat whose devices it cannot open) end the trying. Pure: the channel feeds in how each
// connection ended.

#include <chrono>
#include <optional>

#include "core/inputd/inputd_protocol.hpp"

namespace tapburn::inputd {

// Whether trying again may get a different answer.
bool refusal_may_change(RefusalReason reason) noexcept;

class ReconnectBackoff {
public:
    using Millis = std::chrono::milliseconds;
    static constexpr Millis FIRST_WAIT{250};
    static constexpr Millis LAST_WAIT{30000};

    // The service took the connection: the next end is waited for from FIRST_WAIT again.
    void served() noexcept { next_ = FIRST_WAIT; }

    // A connection ended - refused for `refusal`, or closed or not made (nothing) - and
    // how long to wait before the next try; nothing when no try can help.
    std::optional<Millis> ended(std::optional<RefusalReason> refusal) noexcept;

private:
    Millis next_ = FIRST_WAIT;
};

}  // namespace tapburn::inputd
