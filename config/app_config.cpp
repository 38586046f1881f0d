#include "config/app_config.hpp"

#include "config/embedded.hpp"

namespace tapburn {

namespace {

constexpr std::string_view APP_VERSION = "1.0.0";
static_assert(parse_semver(APP_VERSION).has_value(), "the application version must be MAJOR.MINOR.PATCH");

constexpr WindowConfig MAIN_WINDOW{
    .label = "main",
    .page = "index.html",
    .title = "tapburn",
    .width = 200,
    .height = 630,
    .resizable = false,
    .decorations = false,
    .transparent = true,
    .shadow = true,
    .maximizable = true,
    .minimizable = true,
    .closable = true,
    .always_on_top = false,
    .taskbar_button = true,
    .visible = true,
    .focused = true,
    .centred = false,
    .maximized = false,
    .fullscreen = false,
    .zoom_hotkeys = false,
    .private_browsing = false,
};

constexpr WindowConfig WINDOWS[] = {MAIN_WINDOW};

AppContext build_context() {
    // Parsed at start-up; the build has already refused a malformed version.
    const std::optional<SemVer> version = parse_semver(APP_VERSION);
    return AppContext{
        .identity = {.product_name = "tapburn",
                     .version = APP_VERSION,
                     .parsed_version = *version,
                     .package_version = "0.1.0",
                     .identifier = "tapburn.orvanta.com"},
        .windows = WINDOWS,
        .security = {.content_security_policy = std::nullopt, .global_shell_api = false, .local_file_scheme = false},
        .assets = EMBEDDED_ASSETS,
        .default_icon = EMBEDDED_WINDOW_ICON,
    };
}

}  // namespace

const AppContext& app_context() {
    static const AppContext context = build_context();
    return context;
}

}  // namespace tapburn
