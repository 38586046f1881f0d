// apply_event runs inside the desktop's input path: it must never allocate.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/stats/stats.hpp"

namespace {
std::atomic<long> allocations{0};
}

// Both single-object forms, the throwing and the nothrow one, so that whatever the test
// framework allocates is freed by the matching function: Debian 13's GoogleTest allocates
// with new(std::nothrow), and under AddressSanitizer its own nothrow form paired with
// the free() below is reported as an alloc-dealloc mismatch.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size) {
    if (void* p = ::operator new(size, std::nothrow)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace tapburn {
namespace {

TEST(ApplyEvent, AllocatesNothing) {
    auto shared = make_shared_stats();
    const long before = allocations.load();
    for (int i = 0; i < 1000; ++i) {
        apply_event(*shared, InputEvent::move(i, -i));
        apply_event(*shared, InputEvent::of(InputKind::KeyPressed));
        apply_event(*shared, InputEvent::of(InputKind::KeyReleased));
        apply_event(*shared, InputEvent::of(InputKind::ButtonPressed));
        apply_event(*shared, InputEvent::of(InputKind::ButtonReleased));
        apply_event(*shared, InputEvent::of(InputKind::WheelTurned));
    }
    const StatsSnapshot snap = take_snapshot(*shared);
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_EQ(snap.key_count, 1000u);  // the loop really ran the events
}

TEST(ApplyEvent, CounterSeesAllocations) {
    // Guards the test above against a counter that never counts.
    // A direct call of the allocation function, which the optimiser may not drop
    // the way it may drop a new/delete pair.
    const long before = allocations.load();
    void* p = ::operator new(sizeof(int));
    ::operator delete(p);
    EXPECT_EQ(allocations.load() - before, 1);
}

}  // namespace
}  // namespace tapburn
