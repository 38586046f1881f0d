#include "core/shell/placement.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tapburn {
namespace {

// A window whose queries answer from fields and which records every move; a move
// also moves its outer rectangle.
class FakeWindow final : public ShellWindow {
public:
    Result<std::optional<MonitorInfo>> monitor = std::optional(MonitorInfo{0, 0, 1920, 1080});
    Result<PhysicalSize> size = PhysicalSize{200, 630};
    Result<std::optional<PhysicalRect>> rect = std::optional(PhysicalRect{0, 0, 200, 630});
    Result<std::vector<MonitorInfo>> all_monitors = std::vector<MonitorInfo>{{0, 0, 1920, 1080}};
    std::optional<Error> move_error;
    std::vector<PhysicalPosition> moves;

    Result<std::optional<MonitorInfo>> current_monitor() override { return monitor; }
    Result<PhysicalSize> inner_size() override { return size; }
    Result<void> set_position(PhysicalPosition p) override {
        moves.push_back(p);
        if (move_error) return std::unexpected(*move_error);
        if (rect && *rect) (*rect)->x = p.x, (*rect)->y = p.y;
        return {};
    }
    Result<std::optional<PhysicalRect>> outer_rect() override { return rect; }
    Result<std::vector<MonitorInfo>> monitors() override { return all_monitors; }

    // The user drags the window elsewhere.
    void drag_to(std::int32_t x, std::int32_t y) { (*rect)->x = x, (*rect)->y = y; }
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

// --- After a change of the monitors ---------------------------------------------------

constexpr MonitorInfo FULL_HD{0, 0, 1920, 1080};
constexpr MonitorInfo WXGA{0, 0, 1280, 800};
constexpr MonitorInfo RIGHT_SXGA{1920, 0, 1280, 1024};  // beside FULL_HD, to its right
constexpr MonitorInfo LEFT_SXGA{-1280, 0, 1280, 1024};  // beside FULL_HD, to its left
constexpr std::int32_t W = 200;                         // the panel's width
constexpr std::int32_t H = 630;                         // and height

struct ScreenChangeCase {
    const char* name;
    PhysicalRect window;                       // where the window is, after the change
    std::vector<MonitorInfo> monitors;         // the monitors after the change
    std::optional<PhysicalPosition> expected;  // where it goes; nothing: it stays
};

TEST(ScreenChange, OutOfViewGoesToTheCornerOfItsMonitorInViewStays) {
    const std::optional<PhysicalPosition> stays;
    const ScreenChangeCase cases[] = {
        // One monitor whose resolution changes.
        {"shrunk: the start-up corner is off the screen", {1670, 50, W, H}, {WXGA}, {{1030, 50}}},
        {"shrunk: a dragged panel is partly off", {1200, 100, W, H}, {WXGA}, {{1030, 50}}},
        {"shrunk: a dragged panel is still in view", {100, 100, W, H}, {WXGA}, stays},
        {"shrunk: a dragged panel now reaches below the bottom", {100, 300, W, H}, {WXGA}, {{1030, 50}}},
        {"grown: in view wherever it is, it stays", {1030, 50, W, H}, {FULL_HD}, stays},
        {"unchanged: at the corner already", {1670, 50, W, H}, {FULL_HD}, stays},
        // The edges, to the pixel.
        {"the right edge on the monitor's last column", {1720, 50, W, H}, {FULL_HD}, stays},
        {"one column past the right edge", {1721, 50, W, H}, {FULL_HD}, {{1670, 50}}},
        {"the bottom edge on the monitor's last row", {0, 450, W, H}, {FULL_HD}, stays},
        {"one row past the bottom", {0, 451, W, H}, {FULL_HD}, {{1670, 50}}},
        {"one row above the top", {500, -1, W, H}, {FULL_HD}, {{1670, 50}}},
        {"one column left of the left edge", {-1, 100, W, H}, {FULL_HD}, {{1670, 50}}},
        // Several monitors: the corner is that of the monitor that now holds the window.
        {"on the right monitor, at its corner: stays", {2950, 50, W, H}, {FULL_HD, RIGHT_SXGA}, stays},
        {"the right monitor gone while the panel was on it", {2900, 100, W, H}, {FULL_HD}, {{1670, 50}}},
        {"the right monitor narrowed under the panel", {2950, 50, W, H}, {FULL_HD, {1920, 0, 1024, 768}}, {{2694, 50}}},
        {"the right monitor moved away from the panel",
         {2900, 100, W, H},
         {FULL_HD, {1920, 1080, 1280, 1024}},
         {{2950, 1130}}},
        {"across two monitors of one height: wholly visible",
         {1800, 100, W, H},
         {FULL_HD, {1920, 0, 1920, 1080}},
         stays},
        {"across two monitors, partly below the shorter one",
         {1800, 100, W, H},
         {FULL_HD, {1920, 0, 1280, 600}},
         {{1670, 50}}},
        {"across a gap between two monitors", {1850, 100, W, H}, {FULL_HD, {2000, 0, 1920, 1080}}, {{1670, 50}}},
        {"mirrored monitors, in view", {100, 100, W, H}, {FULL_HD, FULL_HD}, stays},
        {"on the left monitor, in view", {-1100, 100, W, H}, {LEFT_SXGA, FULL_HD}, stays},
        {"the left monitor gone", {-1100, 100, W, H}, {FULL_HD}, {{1670, 50}}},
        {"the primary gone, the left one left", {1670, 50, W, H}, {LEFT_SXGA}, {{-250, 50}}},
        // Scale 2: 400 x 1260 physical pixels, the margin still 50.
        {"scale 2, shrunk", {3390, 50, 2 * W, 2 * H}, {{0, 0, 2560, 1440}}, {{2110, 50}}},
        // Nothing to hold it, or nowhere better to go.
        {"no monitor at all", {1670, 50, W, H}, {}, stays},
        {"a monitor too small for the panel: the corner it is at", {0, 50, W, H}, {{0, 0, 220, 600}}, stays},
        {"far beyond the 32-bit edge", {INT32_MAX - 10, 0, W, H}, {FULL_HD}, {{1670, 50}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(position_after_screen_change(c.window, c.window.width, c.monitors), c.expected) << c.name;
    }
}

TEST(ScreenChange, TheHoldingMonitorIsTheLargestOverlapThenTheNearest) {
    const std::vector<MonitorInfo> two{FULL_HD, RIGHT_SXGA};
    EXPECT_EQ(holding_monitor({1800, 0, W, H}, two), FULL_HD);     // 120 columns against 80
    EXPECT_EQ(holding_monitor({1840, 0, W, H}, two), RIGHT_SXGA);  // 80 against 120
    EXPECT_EQ(holding_monitor({1820, 0, W, H}, two), FULL_HD);     // equal: the first
    EXPECT_EQ(holding_monitor({3300, 2000, W, H}, two), RIGHT_SXGA);
    EXPECT_EQ(holding_monitor({-500, 2000, W, H}, two), FULL_HD);
    EXPECT_EQ(holding_monitor({0, 0, W, H}, {}), std::nullopt);
}

TEST(ScreenChange, TheHookMovesThePanelOnlyWhenItLeavesTheView) {
    FakeWindows windows;
    FakeWindow& window = windows.window;
    ASSERT_TRUE(place_main_window(windows).has_value());
    EXPECT_EQ(window.moves, (std::vector<PhysicalPosition>{{1670, 50}}));

    // Shrunk: back in view at the smaller screen's corner. Grown again: in view, it stays.
    window.all_monitors = std::vector{WXGA};
    ASSERT_TRUE(keep_main_window_in_view(windows).has_value());
    window.all_monitors = std::vector{FULL_HD};
    ASSERT_TRUE(keep_main_window_in_view(windows).has_value());
    EXPECT_EQ(window.moves, (std::vector<PhysicalPosition>{{1670, 50}, {1030, 50}}));

    // Dragged by the user: it stays while in view, and comes back once it is not.
    window.drag_to(900, 100);
    window.all_monitors = std::vector{WXGA};
    ASSERT_TRUE(keep_main_window_in_view(windows).has_value());
    EXPECT_EQ(window.moves.size(), 2u);
    window.all_monitors = std::vector<MonitorInfo>{{0, 0, 1024, 768}};
    ASSERT_TRUE(keep_main_window_in_view(windows).has_value());
    EXPECT_EQ(window.moves.back(), (PhysicalPosition{774, 50}));

    // Minimised: nothing to judge until it is restored.
    window.rect = std::optional<PhysicalRect>{};
    window.all_monitors = std::vector{WXGA};
    ASSERT_TRUE(keep_main_window_in_view(windows).has_value());
    EXPECT_EQ(window.moves.size(), 3u);
}

TEST(ScreenChange, NoWindowIsNothingToDoAndQueryErrorsAreReturned) {
    {
        FakeWindows windows;
        windows.has_main = false;
        EXPECT_TRUE(keep_main_window_in_view(windows).has_value());
    }
    const Error denied{ErrorKind::StartupStage, 5, "recusado"};
    const std::function<void(FakeWindow&)> breaks[] = {
        [&](FakeWindow& w) { w.rect = std::unexpected(denied); },
        [&](FakeWindow& w) { w.all_monitors = std::unexpected(denied); },
        [&](FakeWindow& w) { w.size = std::unexpected(denied); },
        [&](FakeWindow& w) { w.move_error = denied; },
    };
    for (const auto& breaking : breaks) {
        FakeWindows windows;
        windows.window.drag_to(1670, 50);
        windows.window.all_monitors = std::vector{WXGA};
        breaking(windows.window);
        EXPECT_EQ(keep_main_window_in_view(windows), Result<void>(std::unexpected(denied)));
    }
}

}  // namespace
}  // namespace tapburn
