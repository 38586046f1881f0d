#pragma once
// The page's own origin. Both shells serve the page from an origin of their own, answer
// its requests from the asset table and refuse everything else.

#include <optional>
#include <string>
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

// The address of a page of the origin: "scheme://host" + "/" + "index.html".
inline std::string page_address(std::string_view origin, std::string_view page) {
    std::string address(origin);
    if (!page.starts_with('/')) address += '/';
    address += page;
    return address;
}

// The path part of a URI of the origin, without query or fragment ("" for the bare
// origin); nullopt for a URI of another origin.
inline std::optional<std::string> origin_request_path(std::string_view uri, std::string_view origin) {
    if (!is_within_origin(uri, origin)) return std::nullopt;
    std::string_view path = uri.substr(origin.size());
    if (const std::size_t end = path.find_first_of("?#"); end != std::string_view::npos) path = path.substr(0, end);
    return std::string(path);
}

}  // namespace tapburn
