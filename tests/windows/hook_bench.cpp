// What one keyboard or mouse notification costs inside tapburn's hook procedures. The
// desktop's input waits for this on every key press and pointer move. "Deliver" is the
// program's own work (mapping, the listener's callback, apply_event on a record);
// "Proc" adds CallNextHookEx, whose cost is the system's (under Wine, a server call).
#include "core/shell/platform.hpp"
#include "core/stats/stats.hpp"

#include <windows.h>

#include <benchmark/benchmark.h>

#include "windows/input_hooks.hpp"

namespace tapburn {
namespace {

// The listener's callback as start-up builds it, around a record of its own.
struct BoundCallback {
    std::shared_ptr<SharedStats> stats = make_shared_stats();
    EventCallback callback = [stats = stats](InputEvent event) { apply_event(*stats, event); };
    BoundCallback() { platform::bind_hook_callback(&callback); }
    ~BoundCallback() { platform::bind_hook_callback(nullptr); }
};

void BM_Deliver_KeyDown(benchmark::State& state) {
    BoundCallback bound;
    for (auto _ : state) platform::deliver_keyboard_notification(HC_ACTION, WM_KEYDOWN);
    state.counters["key_count"] = static_cast<double>(take_snapshot(*bound.stats).key_count);
}
BENCHMARK(BM_Deliver_KeyDown);

void BM_Deliver_PointerMove(benchmark::State& state) {
    BoundCallback bound;
    MSLLHOOKSTRUCT record{};
    for (auto _ : state) {
        record.pt.x = (record.pt.x + 1) & 1023;
        record.pt.y = (record.pt.y + 3) & 511;
        platform::deliver_mouse_notification(HC_ACTION, WM_MOUSEMOVE, reinterpret_cast<LPARAM>(&record));
    }
    state.counters["mouse_pixels"] = take_snapshot(*bound.stats).mouse_pixels;
}
BENCHMARK(BM_Deliver_PointerMove);

void BM_Deliver_Wheel(benchmark::State& state) {  // mapped and applied; changes nothing
    BoundCallback bound;
    MSLLHOOKSTRUCT record{};
    for (auto _ : state) {
        platform::deliver_mouse_notification(HC_ACTION, WM_MOUSEWHEEL, reinterpret_cast<LPARAM>(&record));
    }
}
BENCHMARK(BM_Deliver_Wheel);

void BM_Proc_KeyDown(benchmark::State& state) {
    BoundCallback bound;
    KBDLLHOOKSTRUCT record{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            platform::keyboard_hook_proc(HC_ACTION, WM_KEYDOWN, reinterpret_cast<LPARAM>(&record)));
    }
}
BENCHMARK(BM_Proc_KeyDown);

void BM_Proc_PointerMove(benchmark::State& state) {
    BoundCallback bound;
    MSLLHOOKSTRUCT record{};
    for (auto _ : state) {
        record.pt.x = (record.pt.x + 1) & 1023;
        benchmark::DoNotOptimize(platform::mouse_hook_proc(HC_ACTION, WM_MOUSEMOVE, reinterpret_cast<LPARAM>(&record)));
    }
}
BENCHMARK(BM_Proc_PointerMove);

void BM_CallNextHookEx_Alone(benchmark::State& state) {
    MSLLHOOKSTRUCT record{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(CallNextHookEx(nullptr, HC_ACTION, WM_MOUSEMOVE, reinterpret_cast<LPARAM>(&record)));
    }
}
BENCHMARK(BM_CallNextHookEx_Alone);

}  // namespace
}  // namespace tapburn

BENCHMARK_MAIN();
