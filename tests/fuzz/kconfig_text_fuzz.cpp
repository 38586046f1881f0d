// A kcminputrc as KDE's settings leave it in the user's folder: any text, read for the
// settings of a device. Without escapes in the text, every value found is a piece of one
// of its lines; the settings taken from a group are inside libinput's ranges.
//
// Input: the file's text. Looked up: the group of a device whose name is the text's
// first line, and a fixed one.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "core/input/pointer_settings.hpp"

namespace {

void check_group(std::string_view text, const tapburn::KConfigText& config, const std::vector<std::string>& group) {
    const bool escapes = text.find('\\') != std::string_view::npos;
    for (const char* key : {"TapToClick", "PointerAcceleration", "PointerAccelerationProfile", ""}) {
        const auto value = config.value(group, key);
        if (!value || escapes) continue;
        FUZZ_CHECK(value->find('\n') == std::string::npos);
        FUZZ_CHECK(text.find(*value) != std::string_view::npos);
    }
    const auto settings = tapburn::kde_pointer_settings([&](std::string_view key) { return config.value(group, key); });
    if (settings.speed) FUZZ_CHECK(*settings.speed >= -1.0 && *settings.speed <= 1.0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto config = tapburn::KConfigText::parse(text);
    check_group(text, config, tapburn::kde_device_group(1267, 12345, "ELAN Touchpad"));
    check_group(text, config, tapburn::kde_device_group(0, 0, text.substr(0, text.find('\n'))));
    check_group(text, config, {});
    return 0;
}
