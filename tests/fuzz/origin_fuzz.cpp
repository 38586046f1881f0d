// An address from the web view (navigation, request, the view's own URI) against an
// origin: what is_within_origin admits is the origin itself or something below it.
// Both shells' own origins are checked on every input, and the request path the
// WebView2 shell cuts from such an address with them.
//
// Input: the address; if it holds a NUL byte, also an origin (before the NUL) and an
// address (after it) of the input's choosing.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "core/shell/origin.hpp"

namespace {

// The shells' origins (src/linux/web_view.hpp, src/windows/web_view.hpp).
constexpr std::string_view LINUX_ORIGIN = "tapburn://localhost";
constexpr std::string_view WINDOWS_ORIGIN = "https://tapburn.localhost";

// The defining property, spelled out on its own.
bool below(std::string_view uri, std::string_view origin) {
    if (uri.size() < origin.size() || uri.compare(0, origin.size(), origin) != 0) return false;
    if (uri.size() == origin.size()) return true;
    const char next = uri[origin.size()];
    return next == '/' || next == '?' || next == '#';
}

void check(std::string_view uri, std::string_view origin) {
    FUZZ_CHECK(tapburn::is_within_origin(uri, origin) == below(uri, origin));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tapburn;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    check(input, LINUX_ORIGIN);
    check(input, WINDOWS_ORIGIN);

    // The path the WebView2 shell serves: what follows the origin, up to a query or fragment.
    const auto path = origin_request_path(input, WINDOWS_ORIGIN);
    FUZZ_CHECK(path.has_value() == below(input, WINDOWS_ORIGIN));
    if (path) {
        FUZZ_CHECK(path->empty() || path->front() == '/');
        FUZZ_CHECK(path->find_first_of("?#") == std::string::npos);
        FUZZ_CHECK(input.substr(WINDOWS_ORIGIN.size()).starts_with(*path));
    }

    if (const std::size_t nul = input.find('\0'); nul != std::string_view::npos) {
        check(input.substr(nul + 1), input.substr(0, nul));
    }
    return 0;
}
