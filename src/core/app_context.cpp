#include "core/app_context.hpp"

#include <charconv>

namespace tapburn {

namespace {
// One numeric identifier: digits, no leading zero unless it is "0".
bool parse_number(std::string_view part, std::uint64_t& out) {
    if (part.empty() || (part.size() > 1 && part.front() == '0')) return false;
    const auto res = std::from_chars(part.data(), part.data() + part.size(), out);
    return res.ec == std::errc{} && res.ptr == part.data() + part.size();
}
}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    if (const auto cut = text.find_first_of("-+"); cut != std::string_view::npos) {
        if (cut + 1 == text.size()) return std::nullopt;
        text = text.substr(0, cut);
    }
    const auto dot1 = text.find('.');
    if (dot1 == std::string_view::npos) return std::nullopt;
    const auto dot2 = text.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos) return std::nullopt;
    SemVer v;
    if (!parse_number(text.substr(0, dot1), v.major) ||
        !parse_number(text.substr(dot1 + 1, dot2 - dot1 - 1), v.minor) ||
        !parse_number(text.substr(dot2 + 1), v.patch)) {
        return std::nullopt;
    }
    return v;
}

}  // namespace tapburn
