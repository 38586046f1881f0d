#pragma once
// Helpers of the Win32 windows (window.cpp); the window itself is AppWindow in
// core/shell/platform.hpp.

#include <windows.h>

#include "core/shell/app_context.hpp"
#include "core/error.hpp"

namespace tapburn::platform {

// The window's icon from raw RGBA pixels (top row first): a 32-bit icon with alpha;
// null if the pixels do not match the size or the system refuses.
HICON icon_from_rgba(const RawIcon& raw);

// Registers the window classes of the program's windows (with and without shadow).
Result<void> register_window_classes();

}  // namespace tapburn::platform
