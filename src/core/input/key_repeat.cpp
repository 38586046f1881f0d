#include "core/input/key_repeat.hpp"

namespace tapburn {

std::optional<std::uint32_t> repeat_interval_ms(std::uint32_t rate) noexcept {
    if (rate == 0) return std::nullopt;
    return rate >= 1000 ? 1u : 1000u / rate;
}

std::uint64_t KeyRepeater::advance(std::uint64_t time_us) noexcept {
    if (!repeating_ || time_us <= next_us_) return 0;
    // Every instant next, next + interval, ... that is still before time_us.
    const std::uint64_t count = (time_us - next_us_ - 1) / interval_us_ + 1;
    next_us_ += count * interval_us_;
    return count;
}

std::uint64_t KeyRepeater::press(std::uint32_t key, bool repeats, std::uint64_t time_us) noexcept {
    const std::uint64_t earlier = advance(time_us);
    const auto interval = repeat_interval_ms(settings_.rate);
    if (repeats && interval) {
        repeating_ = true;
        key_ = key;
        interval_us_ = std::uint64_t{*interval} * 1000;
        next_us_ = time_us + std::uint64_t{settings_.delay_ms} * 1000;
    } else if (repeats) {
        repeating_ = false;  // a key that would repeat, at rate 0: it still takes over
    }
    return earlier;
}

std::uint64_t KeyRepeater::release(std::uint32_t key, std::uint64_t time_us) noexcept {
    const std::uint64_t earlier = advance(time_us);
    if (repeating_ && key == key_) repeating_ = false;
    return earlier;
}

std::optional<std::uint64_t> KeyRepeater::next_repeat_us() const noexcept {
    if (!repeating_) return std::nullopt;
    return next_us_;
}

}  // namespace tapburn
