// Keeping the page alive: reloads after its process ends, with growing pauses when it
// keeps ending, and the silence that marks a stuck page.
#include "core/shell/page_watch.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tapburn {
namespace {

using namespace std::chrono_literals;
using Clock = PageWatch::Clock;

const Clock::time_point T0 = Clock::time_point{} + 1000s;

// Ends the page, reloads it when the watch says, and lets it call `calls` times, a
// second apart. Returns the pauses the watch asked for.
std::vector<Clock::duration> end_repeatedly(PageWatch& watch, Clock::time_point& now, int times, int calls) {
    std::vector<Clock::duration> pauses;
    for (int i = 0; i < times; ++i) {
        const auto pause = watch.ended(PageEnd::Crashed, now);
        if (!pause) break;
        pauses.push_back(*pause);
        now += *pause;
        watch.loading(now);
        for (int c = 0; c < calls; ++c) {
            now += 1s;
            watch.heartbeat(now);
        }
    }
    return pauses;
}

TEST(PageWatch, ReloadsAtOnceThenBacksOffUpToAMinute) {
    PageWatch watch;
    Clock::time_point now = T0;
    watch.loading(now);
    const std::vector<Clock::duration> expected = {0s, 1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s};
    EXPECT_EQ(end_repeatedly(watch, now, 10, 0), expected);
}

TEST(PageWatch, AMinuteOfCallsMakesThePageHealthyAgain) {
    for (const auto& [calls, next] : {std::pair{59, 4s}, std::pair{61, 0s}}) {
        PageWatch watch;
        Clock::time_point now = T0;
        watch.loading(now);
        // Three ends in a row; the page then calls for `calls` seconds before the fourth.
        end_repeatedly(watch, now, 2, 0);
        const auto third = watch.ended(PageEnd::Crashed, now);
        ASSERT_EQ(third, Clock::duration(2s));
        watch.loading(now += 2s);
        for (int c = 0; c < calls; ++c) watch.heartbeat(now += 1s);
        EXPECT_EQ(watch.ended(PageEnd::Crashed, now), Clock::duration(next)) << calls << " calls";
    }
}

TEST(PageWatch, AnEndIsHandledOnceUntilTheReload) {
    PageWatch watch;
    watch.loading(T0);
    EXPECT_EQ(watch.ended(PageEnd::ExceededMemory, T0), Clock::duration(0s));
    EXPECT_EQ(watch.last_end(), PageEnd::ExceededMemory);
    EXPECT_FALSE(watch.ended(PageEnd::Crashed, T0 + 1ms).has_value());
    EXPECT_EQ(watch.last_end(), PageEnd::ExceededMemory);
    // Nothing is stuck while the reload waits, however long.
    EXPECT_FALSE(watch.stuck(T0 + 1h));
    watch.loading(T0 + 1h);
    EXPECT_EQ(watch.ended(PageEnd::Crashed, T0 + 1h), Clock::duration(1s));
}

TEST(PageWatch, TenSilentSecondsMakeAStuckPage) {
    PageWatch watch;
    watch.loading(T0);
    EXPECT_FALSE(watch.stuck(T0 + 9999ms));  // a page that never calls after loading
    EXPECT_TRUE(watch.stuck(T0 + 10s));

    // Every call starts the silence anew.
    PageWatch live;
    live.loading(T0);
    for (int s = 1; s <= 30; ++s) {
        live.heartbeat(T0 + std::chrono::seconds(s));
        EXPECT_FALSE(live.stuck(T0 + std::chrono::seconds(s) + 9s)) << s;
    }
    EXPECT_TRUE(live.stuck(T0 + 40s));
}

TEST(PageWatch, TheEndOfAStuckPageIsReportedAsUnresponsive) {
    PageWatch watch;
    watch.loading(T0);
    watch.heartbeat(T0 + 1s);
    ASSERT_TRUE(watch.stuck(T0 + 11s));
    // The shell ends the process; the engine reports an end on purpose.
    EXPECT_EQ(watch.ended(PageEnd::Terminated, T0 + 11s), Clock::duration(0s));
    EXPECT_EQ(watch.last_end(), PageEnd::Unresponsive);
    // The next end, not asked for, keeps its own reason.
    watch.loading(T0 + 12s);
    EXPECT_EQ(watch.ended(PageEnd::Terminated, T0 + 13s), Clock::duration(1s));
    EXPECT_EQ(watch.last_end(), PageEnd::Terminated);
}

TEST(PageWatch, AskedOncePerSilenceAndAgainIfNoEndCame) {
    PageWatch watch;
    watch.loading(T0);
    ASSERT_TRUE(watch.stuck(T0 + 10s));
    EXPECT_FALSE(watch.stuck(T0 + 11s));
    EXPECT_FALSE(watch.stuck(T0 + 19s));
    EXPECT_TRUE(watch.stuck(T0 + 20s));
}

TEST(PageWatch, AHiddenPageIsNotStuck) {
    PageWatch watch;
    watch.loading(T0);
    watch.heartbeat(T0 + 1s);
    watch.set_watched(false, T0 + 2s);
    EXPECT_FALSE(watch.stuck(T0 + 5min));
    // Shown again: the page has the whole limit to call again.
    watch.set_watched(true, T0 + 5min);
    EXPECT_FALSE(watch.stuck(T0 + 5min + 9s));
    EXPECT_TRUE(watch.stuck(T0 + 5min + 10s));
}

TEST(PageWatch, TheLineSaysWhyAndWhen) {
    struct Case {
        PageEnd why;
        Clock::duration delay;
        const char* line;
    };
    const Case cases[] = {
        {PageEnd::Crashed, 0s, "O processo da página terminou: falhou; recarregando agora"},
        {PageEnd::ExceededMemory, 1s,
         "O processo da página terminou: excedeu o limite de memória; recarregando em 1 s"},
        {PageEnd::Terminated, 60s, "O processo da página terminou: foi encerrado; recarregando em 60 s"},
        {PageEnd::Unresponsive, 4s, "O processo da página terminou: parou de responder; recarregando em 4 s"},
        {PageEnd::BrowserEnded, 2s, "O processo do navegador terminou; recarregando em 2 s"},
    };
    for (const Case& c : cases) EXPECT_EQ(page_end_line(c.why, c.delay), c.line);
}

}  // namespace
}  // namespace tapburn
