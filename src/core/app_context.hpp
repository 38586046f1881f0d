#pragma once
// The one immutable value, compiled into the program, from which the shell builds the
// window and serves the page.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/assets.hpp"

namespace tapburn {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    friend constexpr bool operator==(const SemVer&, const SemVer&) = default;
};

// "MAJOR.MINOR.PATCH" with optional "-pre" / "+build" suffixes; nullopt when malformed.
std::optional<SemVer> parse_semver(std::string_view text);

struct Identity {
    std::string_view product_name;
    std::string_view version;          // application version
    SemVer parsed_version;             // filled in at start-up
    std::string_view package_version;  // version of the program's code
    std::string_view identifier;       // names the browser-profile folder
};

struct WindowConfig {
    std::string_view label;
    std::string_view page;  // served from the asset table
    std::string_view title;
    int width;   // logical pixels; the shell scales by the monitor's factor
    int height;
    bool resizable;
    bool decorations;
    bool transparent;
    bool shadow;
    bool maximizable;
    bool minimizable;
    bool closable;
    bool always_on_top;
    bool taskbar_button;
    bool visible;
    bool focused;
    bool centred;
    bool maximized;
    bool fullscreen;
    bool zoom_hotkeys;
    bool private_browsing;
};

struct SecuritySettings {
    std::optional<std::string_view> content_security_policy;  // none: no header, no element
    bool global_shell_api;   // only the host bridge reaches the page
    bool local_file_scheme;  // no scheme for reading local files
};

// Raw RGBA, 8 bits per channel, rows from the top.
struct RawIcon {
    std::span<const unsigned char> rgba;
    int width;
    int height;
};

struct AppContext {
    Identity identity;
    std::span<const WindowConfig> windows;
    SecuritySettings security;
    AssetTable assets;
    RawIcon default_icon;
};

}  // namespace tapburn
