// Bytes recorded from the X server's wire, one intercepted event at a time, mapped to
// an input event and applied to the statistics as the listener does.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "check.hpp"
#include "core/input/input_mapping.hpp"
#include "core/stats/stats.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tapburn;
    Stats stats;
    // Consecutive 32-byte records, as the RECORD extension batches them; a short tail too.
    for (std::size_t offset = 0; offset <= size; offset += 32) {
        const std::size_t left = size - offset;
        const auto event = map_x11_wire_event(left > 0 ? data + offset : nullptr, left);
        if (left < 32) {
            FUZZ_CHECK(!event.has_value());
            break;
        }
        const std::uint8_t type = data[offset] & 0x7f;
        if (!event) continue;
        FUZZ_CHECK(type >= x11_wire::KEY_PRESS && type <= x11_wire::MOTION_NOTIFY);
        if (event->kind == InputKind::PointerMoved) {
            FUZZ_CHECK(type == x11_wire::MOTION_NOTIFY);
            std::int16_t x = 0;
            std::int16_t y = 0;
            std::memcpy(&x, data + offset + 20, sizeof x);
            std::memcpy(&y, data + offset + 22, sizeof y);
            FUZZ_CHECK(event->x == x && event->y == y);
        } else {
            FUZZ_CHECK(event->x == 0.0 && event->y == 0.0);
        }
        const double before = stats.mouse_pixels;
        apply_event_unlocked(stats, *event);
        // Travel on a 16-bit screen only grows, and stays finite.
        FUZZ_CHECK(std::isfinite(stats.mouse_pixels) && stats.mouse_pixels >= before);
    }
    return 0;
}
