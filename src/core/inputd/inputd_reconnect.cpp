#include "core/inputd/inputd_reconnect.hpp"

#include <algorithm>

namespace tapburn::inputd {

bool refusal_may_change(RefusalReason reason) noexcept {
    switch (reason) {
    case RefusalReason::NoSession:
    case RefusalReason::NotInFront:
    case RefusalReason::NotLocal:
    case RefusalReason::NotUserSession:
    case RefusalReason::Busy:
    case RefusalReason::NoLogind: return true;
    case RefusalReason::BadMessage:
    case RefusalReason::VersionMismatch:
    case RefusalReason::NoReadableDevice: return false;
    }
    return false;
}

std::optional<ReconnectBackoff::Millis> ReconnectBackoff::ended(std::optional<RefusalReason> refusal) noexcept {
    if (refusal && !refusal_may_change(*refusal)) return std::nullopt;
    const Millis wait = next_;
    next_ = std::min(next_ * 2, LAST_WAIT);
    return wait;
}

}  // namespace tapburn::inputd
