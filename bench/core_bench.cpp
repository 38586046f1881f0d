// Costs on the input path and of the once-a-second command.
#include <benchmark/benchmark.h>

#include <cmath>
#include <mutex>

#include "config/embedded.hpp"
#include "core/shell/assets.hpp"
#include "core/stats/stats.hpp"
#include "core/stats/stats_command.hpp"

namespace tapburn {
void BM_ServeAsset(benchmark::State& state, std::string_view path);
namespace {

// What apply_event(move) should cost about: one lock/unlock around one sqrt.
void BM_Baseline_MutexSqrt(benchmark::State& state) {
    std::mutex m;
    double acc = 0.0;
    double v = 2.0;
    for (auto _ : state) {
        std::lock_guard lock(m);
        benchmark::DoNotOptimize(v);
        acc += std::sqrt(v);
        v += 1.0;
    }
    benchmark::DoNotOptimize(acc);
}
BENCHMARK(BM_Baseline_MutexSqrt);

void BM_ApplyEvent_KeyPress(benchmark::State& state) {
    SharedStats shared;
    for (auto _ : state) apply_event(shared, InputEvent::of(InputKind::KeyPressed));
    benchmark::DoNotOptimize(shared.stats.key_count);
}
BENCHMARK(BM_ApplyEvent_KeyPress);

// Pointer moves along a line, 1 px apart, wrapping every 1000 px.
template <typename Apply>
void apply_moves(benchmark::State& state, Apply apply) {
    double x = 0.0;
    for (auto _ : state) {
        apply(InputEvent::move(x, 3.0));
        x = x > 1000.0 ? 0.0 : x + 1.0;
    }
}

void BM_ApplyEvent_Move(benchmark::State& state) {
    SharedStats shared;
    apply_moves(state, [&](InputEvent event) { apply_event(shared, event); });
    benchmark::DoNotOptimize(shared.stats.mouse_pixels);
}
BENCHMARK(BM_ApplyEvent_Move);

// The arithmetic alone, to tell the lock's share from the record's.
void BM_ApplyEventUnlocked_Move(benchmark::State& state) {
    Stats stats;
    apply_moves(state, [&](InputEvent event) { apply_event_unlocked(stats, event); });
    benchmark::DoNotOptimize(stats.mouse_pixels);
}
BENCHMARK(BM_ApplyEventUnlocked_Move);

void BM_GetStats_SnapshotAndReply(benchmark::State& state) {
    SharedStats shared;
    shared.stats.key_count = 123456;
    shared.stats.click_count = 7890;
    shared.stats.mouse_pixels = 1234567.891011;
    for (auto _ : state) {
        std::string reply = encode_stats_reply(get_stats(shared));
        benchmark::DoNotOptimize(reply.data());
    }
}
BENCHMARK(BM_GetStats_SnapshotAndReply);

}  // namespace

void BM_ServeAsset(benchmark::State& state, std::string_view path) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto served = serve_request(EMBEDDED_ASSETS, path);
        if (!served) {
            state.SkipWithError(served.error().c_str());
            break;  // nothing was served: there is no body to look at
        }
        bytes = served->body.size();
        benchmark::DoNotOptimize(served->body.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["bytes"] = static_cast<double>(bytes);
}

}  // namespace tapburn

int main(int argc, char** argv) {
    // One benchmark per compiled-in page file: resolve its path and decompress it.
    for (const tapburn::AssetEntry& entry : tapburn::EMBEDDED_ASSETS) {
        const std::string name = "BM_ServeAsset" + std::string(entry.key);
        benchmark::RegisterBenchmark(name.c_str(), tapburn::BM_ServeAsset, entry.key);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
