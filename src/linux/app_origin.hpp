#pragma once
// The page's own origin on Linux: a custom URI scheme served from the asset table.

#include <string>
#include <string_view>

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

// True only for URIs of exactly the app's origin, as WebKit hands them over: the
// origin followed by nothing, a path, a query or a fragment. A user part, a port or a
// longer host ("tapburn://localhost.example/") is another origin.
constexpr bool is_app_origin(std::string_view uri) noexcept {
    if (!uri.starts_with(APP_ORIGIN)) return false;
    const std::string_view rest = uri.substr(APP_ORIGIN.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace tapburn::linux_shell
