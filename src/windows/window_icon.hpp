#pragma once
// The window's icon, from the raw RGBA pixels compiled into the program.

#include <windows.h>

#include "core/app_context.hpp"

namespace tapburn::windows {

// A 32-bit icon with alpha from RGBA rows (top row first); null if the pixels do not
// match the size or the system refuses.
HICON icon_from_rgba(const RawIcon& raw);

}  // namespace tapburn::windows
