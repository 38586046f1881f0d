// The window icon made from the raw pixels compiled into the program.
#include "windows/window.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "config/embedded.hpp"

namespace tapburn::platform {
namespace {

// The icon's colour bitmap read back as RGBA rows from the top.
std::vector<unsigned char> read_back(HICON icon, int size) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return {};
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = size;
    bmi.bmiHeader.biHeight = -size;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    std::vector<unsigned char> bgra(static_cast<std::size_t>(size) * size * 4);
    const HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, info.hbmColor, 0, size, bgra.data(), &bmi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    if (rows != size) return {};
    for (std::size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
    return bgra;
}

TEST(WindowIcon, KeepsEveryPixelOfTheRawImage) {
    ASSERT_EQ(EMBEDDED_WINDOW_ICON.width, 16);
    HICON icon = icon_from_rgba(EMBEDDED_WINDOW_ICON);
    ASSERT_NE(icon, nullptr);
    const std::vector<unsigned char> pixels = read_back(icon, 16);
    DestroyIcon(icon);
    const std::vector<unsigned char> expected(EMBEDDED_WINDOW_ICON.rgba.begin(), EMBEDDED_WINDOW_ICON.rgba.end());
    EXPECT_EQ(pixels, expected);
}

TEST(WindowIcon, RefusesPixelsThatDoNotMatchTheSize) {
    const std::vector<unsigned char> short_rows(16 * 15 * 4, 0xFF);
    EXPECT_EQ(icon_from_rgba(RawIcon{short_rows, 16, 16}), nullptr);
}

}  // namespace
}  // namespace tapburn::platform
