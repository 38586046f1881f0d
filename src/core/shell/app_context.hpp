#pragma once
// The one immutable value, compiled into the program, from which the shell builds the
// window and serves the page.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/shell/assets.hpp"

namespace tapburn {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    friend constexpr bool operator==(const SemVer&, const SemVer&) = default;
};

namespace detail {
// One numeric identifier: digits, no leading zero unless it is "0".
constexpr std::optional<std::uint64_t> parse_semver_number(std::string_view part) {
    if (part.empty() || (part.size() > 1 && part.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : part) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}
}  // namespace detail

// "MAJOR.MINOR.PATCH" with optional "-pre" / "+build" suffixes; nullopt when malformed.
// constexpr, so that a compiled-in version is checked when the program is built.
constexpr std::optional<SemVer> parse_semver(std::string_view text) {
    if (const auto cut = text.find_first_of("-+"); cut != std::string_view::npos) {
        if (cut + 1 == text.size()) return std::nullopt;
        text = text.substr(0, cut);
    }
    const auto dot1 = text.find('.');
    if (dot1 == std::string_view::npos) return std::nullopt;
    const auto dot2 = text.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos) return std::nullopt;
    const auto major = detail::parse_semver_number(text.substr(0, dot1));
    const auto minor = detail::parse_semver_number(text.substr(dot1 + 1, dot2 - dot1 - 1));
    const auto patch = detail::parse_semver_number(text.substr(dot2 + 1));
    if (!major || !minor || !patch) return std::nullopt;
    return SemVer{*major, *minor, *patch};
}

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
    int width;  // logical pixels; the shell scales by the monitor's factor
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
    bool global_shell_api;                                    // only the host bridge reaches the page
    bool local_file_scheme;                                   // no scheme for reading local files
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
