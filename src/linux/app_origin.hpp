#pragma once
// The page's own origin on Linux: a custom URI scheme served from the asset table.

#include <string>
#include <string_view>

#include "core/origin.hpp"

namespace tapburn::linux_shell {

inline constexpr std::string_view APP_SCHEME = "tapburn";
inline constexpr std::string_view APP_ORIGIN = "tapburn://localhost";

// "tapburn://localhost/" + page.
inline std::string page_uri(std::string_view page) {
    std::string uri{APP_ORIGIN};
    uri += '/';
    uri += page;
    return uri;
}

// True only for URIs of exactly the app's origin, as WebKit hands them over.
constexpr bool is_app_origin(std::string_view uri) noexcept { return is_within_origin(uri, APP_ORIGIN); }

}  // namespace tapburn::linux_shell
