#include "core/stats/stats_command.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/stats/json_number.hpp"

namespace tapburn {
namespace {

struct FloatCase {
    double value;
    const char* text;
};

// The reply's float layout, including the boundaries of plain notation.
TEST(JsonDouble, Layout) {
    const FloatCase cases[] = {
        {0.0, "0.0"},
        {-0.0, "0.0"},
        {5.0, "5.0"},
        {10.0, "10.0"},
        {2.5, "2.5"},
        {0.001322919312505292, "0.001322919312505292"},
        {0.002645838625010584, "0.002645838625010584"},
        {3779.5199999999995, "3779.5199999999995"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e-5, "0.00001"},
        {1.5e-5, "0.000015"},
        {9.999999999999999e-6, "9.999999999999999e-6"},
        {1.5e-6, "1.5e-6"},
        {1e15, "1000000000000000.0"},
        {1234567890123456.7, "1234567890123456.8"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e16"},
        {1.2345e20, "1.2345e20"},
        {5e-324, "5e-324"},  // smallest denormal
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
        {-2.5, "-2.5"},
        {-1.5e-6, "-1.5e-6"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        std::string out;
        append_json_double(out, c.value);
        EXPECT_EQ(out, c.text) << "for " << c.text;
    }
}

TEST(JsonDouble, ReadsBackExactly) {
    // Every plain or exponent text must parse back to the same bits.
    const double values[] = {0.1, 1.0 / 3.0, 123456.789e-3, 6.02214076e23, 1e-7, 98765.4321, 1e15 + 0.5};
    for (double v : values) {
        std::string out;
        append_json_double(out, v);
        EXPECT_EQ(std::strtod(out.c_str(), nullptr), v) << out;
    }
}

struct ReplyCase {
    StatsSnapshot snapshot;
    const char* text;
};

TEST(StatsReply, Text) {
    const ReplyCase cases[] = {
        {{0, 0, 0.0, 0.0}, "[0,0,0.0,0.0]"},
        {{12, 3, 5.0, 0.001322919312505292}, "[12,3,5.0,0.001322919312505292]"},
        {{1, 0, 10.0, 0.002645838625010584}, "[1,0,10.0,0.002645838625010584]"},
        {{UINT64_MAX, UINT64_MAX, 1e16, 2.6458386250105843e12},
         "[18446744073709551615,18446744073709551615,1e16,2645838625010.5845]"},
    };
    for (const auto& c : cases) EXPECT_EQ(encode_stats_reply(c.snapshot), c.text);
}

TEST(Dispatcher, AnswersGetStatsFromTheRecord) {
    auto stats = make_shared_stats();
    for (int i = 0; i < 12; ++i) apply_event(*stats, InputEvent::of(InputKind::KeyPressed));
    for (int i = 0; i < 3; ++i) apply_event(*stats, InputEvent::of(InputKind::ButtonPressed));
    apply_event(*stats, InputEvent::move(0, 0));
    apply_event(*stats, InputEvent::move(3, 4));

    const auto first = dispatch_command("get_stats", stats);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->ok);
    EXPECT_EQ(first->text, "[12,3,5.0,0.001322919312505292]");
    // No input in between: the same reply again.
    const auto second = dispatch_command("get_stats", stats);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->text, first->text);
}

TEST(Dispatcher, LeavesEveryOtherNameUnhandled) {
    auto stats = make_shared_stats();
    const char* names[] = {"Get_stats", "get_Stats", "GET_STATS", "get_stats ", " get_stats", "get_stat", ""};
    for (const char* name : names) {
        EXPECT_FALSE(dispatch_command(name, stats).has_value()) << '"' << name << '"';
    }
    EXPECT_FALSE(dispatch_command(std::string_view("get_stats\0", 10), stats).has_value());
}

TEST(Dispatcher, MissingStateIsRejectedWithTheSharedText) {
    const auto result = dispatch_command("get_stats", nullptr);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->ok);
    EXPECT_EQ(result->text, missing_state_message());
    EXPECT_NE(result->text.find("state"), std::string::npos);
    EXPECT_NE(result->text.find("get_stats"), std::string::npos);
}

TEST(Dispatcher, UnknownCommandTextNamesTheCommand) {
    EXPECT_NE(unknown_command_message("get_Stats").find("get_Stats"), std::string::npos);
}

}  // namespace
}  // namespace tapburn
