#pragma once
// What the build step compiles into the program from the page's folder and the icon.

#include "core/shell/app_context.hpp"
#include "core/shell/assets.hpp"

namespace tapburn {

extern const AssetTable EMBEDDED_ASSETS;
extern const RawIcon EMBEDDED_WINDOW_ICON;

}  // namespace tapburn
