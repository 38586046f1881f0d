#include "core/placement.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tapburn {
namespace {

// A window whose queries answer from fields and which records every move.
class FakeWindow final : public ShellWindow {
public:
    Result<std::optional<MonitorInfo>> monitor = std::optional(MonitorInfo{0, 0, 1920, 1080});
    Result<PhysicalSize> size = PhysicalSize{200, 630};
    std::optional<Error> move_error;
    std::vector<PhysicalPosition> moves;

    Result<std::optional<MonitorInfo>> current_monitor() override { return monitor; }
    Result<PhysicalSize> inner_size() override { return size; }
    Result<void> set_position(PhysicalPosition p) override {
        moves.push_back(p);
        if (move_error) return std::unexpected(*move_error);
        return {};
    }
};

class FakeWindows final : public ShellWindows {
public:
    FakeWindow window;
    bool has_main = true;
    ShellWindow* find_window(std::string_view label) override {
        return has_main && label == "main" ? &window : nullptr;
    }
};

struct PlacementCase {
    const char* name;
    MonitorInfo monitor;
    std::int32_t inner_width;
    PhysicalPosition expected;
};

TEST(PlaceMainWindow, TopRightOfTheMonitorWidth) {
    const PlacementCase cases[] = {
        {"full_hd", {0, 0, 1920, 1080}, 200, {1670, 50}},
        {"scaled_150", {0, 0, 2880, 1620}, 300, {2530, 50}},
        {"scaled_200", {0, 0, 3840, 2160}, 400, {3390, 50}},
        // The monitor's own origin is not added: desktop coordinates from the primary's corner.
        {"secondary_right", {1920, 0, 1280, 1024}, 200, {1030, 50}},
        {"exactly_fits", {0, 0, 250, 600}, 200, {0, 50}},
        // Too narrow for the window and the margin: stay on the desktop, not out of sight.
        {"narrow", {0, 0, 220, 600}, 200, {0, 50}},
        {"narrower_than_window", {0, 0, 100, 600}, 200, {0, 50}},
    };
    for (const auto& c : cases) {
        FakeWindows windows;
        windows.window.monitor = std::optional(c.monitor);
        windows.window.size = PhysicalSize{c.inner_width, 630};
        ASSERT_TRUE(place_main_window(windows).has_value()) << c.name;
        ASSERT_EQ(windows.window.moves.size(), 1u) << c.name;
        EXPECT_EQ(windows.window.moves[0], c.expected) << c.name;
    }
}

TEST(PlaceMainWindow, ExtremeWidthsStayInRange) {
    EXPECT_EQ(main_window_position(INT32_MAX, 0).x, INT32_MAX - 50);
    EXPECT_EQ(main_window_position(INT32_MIN, INT32_MAX).x, 0);
    EXPECT_EQ(main_window_position(INT32_MAX, INT32_MIN).x, INT32_MAX);
}

TEST(PlaceMainWindow, NoMonitorLeavesTheWindowAlone) {
    FakeWindows windows;
    windows.window.monitor = std::optional<MonitorInfo>{};
    EXPECT_TRUE(place_main_window(windows).has_value());
    EXPECT_TRUE(windows.window.moves.empty());
}

TEST(PlaceMainWindow, QueryErrorsAreReturned) {
    {
        FakeWindows windows;
        windows.window.monitor = std::unexpected(Error{ErrorKind::StartupStage, 0, "monitor query failed"});
        const auto result = place_main_window(windows);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, ErrorKind::StartupStage);
        EXPECT_EQ(result.error().message, "monitor query failed");
        EXPECT_TRUE(windows.window.moves.empty());
    }
    {
        FakeWindows windows;
        windows.window.size = std::unexpected(Error{ErrorKind::StartupStage, 0, "size query failed"});
        const auto result = place_main_window(windows);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, "size query failed");
        EXPECT_TRUE(windows.window.moves.empty());
    }
    {
        FakeWindows windows;
        windows.window.move_error = Error{ErrorKind::StartupStage, 0, "move failed"};
        const auto result = place_main_window(windows);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, "move failed");
    }
}

TEST(PlaceMainWindow, MissingMainWindowIsFatal) {
    FakeWindows windows;
    windows.has_main = false;
    const auto result = place_main_window(windows);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ErrorKind::MissingValue);
    EXPECT_NE(result.error().message.find("main"), std::string::npos);
}

}  // namespace
}  // namespace tapburn
