#include "windows/window_icon.hpp"

namespace tapburn::windows {

HICON icon_from_rgba(const RawIcon& raw) {
    if (raw.width <= 0 || raw.height <= 0 ||
        raw.rgba.size() != static_cast<std::size_t>(raw.width) * static_cast<std::size_t>(raw.height) * 4) {
        return nullptr;
    }
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = raw.width;
    header.bV5Height = -raw.height;  // rows from the top
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    const HDC screen = GetDC(nullptr);
    HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits,
                                     nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (color == nullptr) return nullptr;
    auto* out = static_cast<unsigned char*>(bits);
    for (std::size_t i = 0; i < raw.rgba.size(); i += 4) {  // RGBA -> BGRA
        out[i + 0] = raw.rgba[i + 2];
        out[i + 1] = raw.rgba[i + 1];
        out[i + 2] = raw.rgba[i + 0];
        out[i + 3] = raw.rgba[i + 3];
    }
    HBITMAP mask = CreateBitmap(raw.width, raw.height, 1, 1, nullptr);
    ICONINFO info{TRUE, 0, 0, mask, color};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(color);
    return icon;
}

}  // namespace tapburn::windows
