#pragma once
// Whether an address belongs to the page's own origin. Both shells serve the page from
// an origin of their own and refuse everything else.

#include <string_view>

namespace tapburn {

// True for `origin` itself and for every URI below it: the origin followed by nothing,
// a path, a query or a fragment. A user part, a port or a longer host
// ("scheme://host.example/") is another origin.
constexpr bool is_within_origin(std::string_view uri, std::string_view origin) noexcept {
    if (!uri.starts_with(origin)) return false;
    const std::string_view rest = uri.substr(origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace tapburn
