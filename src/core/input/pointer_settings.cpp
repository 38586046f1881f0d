#include "core/input/pointer_settings.hpp"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

namespace tapburn {

namespace {

bool is_set(std::optional<std::string_view> value) { return value && !value->empty(); }

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A decimal number as KConfig writes it ("-0.200"), whatever the program's locale says
// a decimal point is; nothing if anything else is in the text.
std::optional<double> parse_double(std::string_view text) {
    std::istringstream in{std::string(trim(text))};
    in.imbue(std::locale::classic());
    double value = 0.0;
    if (!(in >> value) || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
    return value;
}

}  // namespace

SettingsDesktop settings_desktop(std::optional<std::string_view> current_desktop,
                                 std::optional<std::string_view> swaysock) noexcept {
    if (current_desktop) {
        std::string_view rest = *current_desktop;
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const std::string_view name = rest.substr(0, colon);
            if (name == "GNOME") return SettingsDesktop::Gnome;
            if (name == "KDE") return SettingsDesktop::Kde;
            if (name == "sway") return SettingsDesktop::Sway;
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    return is_set(swaysock) ? SettingsDesktop::Sway : SettingsDesktop::None;
}

std::optional<double> pointer_speed(double value) noexcept {
    if (std::isnan(value)) return std::nullopt;
    return std::clamp(value, -1.0, 1.0);
}

PointerSettings gnome_pointer_settings(std::optional<bool> tap_to_click, double speed, std::string_view profile) {
    PointerSettings settings;
    settings.tap_to_click = tap_to_click;
    settings.speed = pointer_speed(speed);
    if (profile == "flat") {
        settings.profile = AccelProfile::Flat;
    } else if (profile == "adaptive") {
        settings.profile = AccelProfile::Adaptive;
    } else {
        settings.profile = AccelProfile::Default;
    }
    return settings;
}

namespace {

std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        switch (text[++i]) {
        case 's': out.push_back(' '); break;
        case 't': out.push_back('\t'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case '\\': out.push_back('\\'); break;
        default: out.push_back('\\'); out.push_back(text[i]);
        }
    }
    return out;
}

// The path of a group header line, or nothing if the line is no header.
std::optional<std::vector<std::string>> group_path(std::string_view line) {
    std::vector<std::string> path;
    while (!line.empty()) {
        if (line.front() != '[') return std::nullopt;
        const auto close = line.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view segment = line.substr(1, close - 1);
        if (segment.empty() || segment.front() != '$') path.push_back(unescape(segment));
        line.remove_prefix(close + 1);
        line = trim(line);
    }
    return path;
}

}  // namespace

KConfigText KConfigText::parse(std::string_view text) {
    KConfigText config;
    std::vector<std::string> group;  // entries before any header belong to the empty path
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line = trim(line.substr(0, line.size() - 1));
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            if (auto path = group_path(line)) group = std::move(*path);
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view key = trim(line.substr(0, equals));
        if (const auto options = key.find('['); options != std::string_view::npos) {
            if (options + 1 < key.size() && key[options + 1] != '$') continue;  // a translation
            key = trim(key.substr(0, options));
        }
        if (key.empty()) continue;
        config.groups_[group].insert_or_assign(std::string(key), unescape(trim(line.substr(equals + 1))));
    }
    return config;
}

std::optional<std::string> KConfigText::value(const std::vector<std::string>& group, std::string_view key) const {
    const auto found = groups_.find(group);
    if (found == groups_.end()) return std::nullopt;
    const auto entry = found->second.find(key);
    if (entry == found->second.end()) return std::nullopt;
    return entry->second;
}

std::vector<std::vector<std::string>> KConfigText::groups() const {
    std::vector<std::vector<std::string>> paths;
    for (const auto& [path, keys] : groups_) paths.push_back(path);
    return paths;
}

std::vector<std::string> kde_device_group(std::uint32_t vendor, std::uint32_t product, std::string_view name) {
    return {"Libinput", std::to_string(vendor), std::to_string(product), std::string(name)};
}

PointerSettings kde_pointer_settings(const std::function<std::optional<std::string>(std::string_view key)>& value) {
    PointerSettings settings;
    if (const auto tap = value("TapToClick")) {
        const std::string_view text = trim(*tap);
        if (text == "true") settings.tap_to_click = true;
        if (text == "false") settings.tap_to_click = false;
    }
    if (const auto speed = value("PointerAcceleration")) {
        if (const auto number = parse_double(*speed)) settings.speed = pointer_speed(*number);
    }
    if (const auto profile = value("PointerAccelerationProfile")) {
        const std::string_view text = trim(*profile);
        if (text == "1") settings.profile = AccelProfile::Flat;
        if (text == "2") settings.profile = AccelProfile::Adaptive;
    }
    return settings;
}

std::string sway_identifier(std::uint32_t vendor, std::uint32_t product, std::string_view name) {
    std::string identifier = std::to_string(vendor) + ":" + std::to_string(product) + ":";
    for (const char c : trim(name)) {
        const auto byte = static_cast<unsigned char>(c);
        identifier.push_back(byte == ' ' || byte < 0x20 || byte >= 0x7f ? '_' : c);
    }
    return identifier;
}

PointerSettings sway_pointer_settings(std::optional<std::string_view> tap, std::optional<double> speed,
                                      std::optional<std::string_view> profile) {
    PointerSettings settings;
    if (tap == "enabled") settings.tap_to_click = true;
    if (tap == "disabled") settings.tap_to_click = false;
    if (speed) settings.speed = pointer_speed(*speed);
    if (profile == "flat") settings.profile = AccelProfile::Flat;
    if (profile == "adaptive") settings.profile = AccelProfile::Adaptive;
    return settings;
}

}  // namespace tapburn
