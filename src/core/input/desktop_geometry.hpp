#pragma once
// The desktop as an input source that reads devices directly needs to know it: the
// size of the pointer's screen and the monitor's scale factor. The shell knows both
// (on its main thread); the listener thread reads them through one atomic word, so
// that neither waits for the other and no lock is added beside the record's.

#include <atomic>
#include <cstdint>
#include <optional>

namespace tapburn {

// The pointer's screen, in the pixels of pointer positions: on X11 (Xwayland too)
// the root window, whose origin is always (0, 0). `scale` is the monitor's scale
// factor: screen pixels per logical pixel, the unit of relative motion.
struct DesktopGeometry {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t scale = 1;
    friend constexpr bool operator==(const DesktopGeometry&, const DesktopGeometry&) = default;
};

// Sizes up to 2^24 - 1 pixels and scale factors up to 2^16 - 1 (X11 screens stop at
// 32767 pixels); anything else is no geometry at all.
constexpr bool is_valid_desktop(const DesktopGeometry& desktop) noexcept {
    return desktop.width >= 1 && desktop.width < (1 << 24) && desktop.height >= 1 && desktop.height < (1 << 24) &&
           desktop.scale >= 1 && desktop.scale < (1 << 16);
}

// Written by the shell whenever the screen changes, read by the listener thread.
class DesktopGeometryFeed {
public:
    // Replaces the published geometry; an invalid one is refused (returns false).
    bool publish(const DesktopGeometry& desktop) noexcept {
        if (!is_valid_desktop(desktop)) return false;
        word_.store(pack(desktop), std::memory_order_release);
        return true;
    }

    // The geometry published last, if any.
    std::optional<DesktopGeometry> current() const noexcept { return unpack(word_.load(std::memory_order_acquire)); }

    // The geometry if it differs from what `seen` was set to last time (or nothing
    // was seen yet); one atomic load when nothing changed.
    std::optional<DesktopGeometry> changed_since(std::uint64_t& seen) const noexcept {
        const std::uint64_t word = word_.load(std::memory_order_acquire);
        if (word == seen) return std::nullopt;
        seen = word;
        return unpack(word);
    }

private:
    // width (24 bits) | height (24 bits) | scale (16 bits); 0 is "nothing published".
    static constexpr std::uint64_t pack(const DesktopGeometry& d) noexcept {
        return (std::uint64_t(d.width) << 40) | (std::uint64_t(d.height) << 16) | std::uint64_t(d.scale);
    }
    static constexpr std::optional<DesktopGeometry> unpack(std::uint64_t word) noexcept {
        if (word == 0) return std::nullopt;
        return DesktopGeometry{std::int32_t(word >> 40), std::int32_t((word >> 16) & 0xFFFFFF),
                               std::int32_t(word & 0xFFFF)};
    }

    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
    std::atomic<std::uint64_t> word_{0};
};

}  // namespace tapburn
