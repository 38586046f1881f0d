// A request path from the web view, as the shell hands it over, against the
// compiled-in asset table: every path is answered, and by the rule's own entry.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "config/embedded.hpp"
#include "core/shell/assets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tapburn;
    const std::string_view path(reinterpret_cast<const char*>(data), size);

    const auto served = serve_request(EMBEDDED_ASSETS, path);
    // The table has an index and intact entries: no request can fail.
    FUZZ_CHECK(served.has_value());

    const AssetEntry* entry = find_asset(EMBEDDED_ASSETS, served->key);
    FUZZ_CHECK(entry != nullptr);
    FUZZ_CHECK(served->content_type == entry->content_type);
    FUZZ_CHECK(served->body.size() == entry->size);

    // The entry named by the normalised path, else the index.
    const auto normalised = normalise_request_path(path);
    if (normalised && find_asset(EMBEDDED_ASSETS, *normalised) != nullptr) {
        FUZZ_CHECK(served->key == *normalised);
    } else {
        FUZZ_CHECK(served->key == INDEX_KEY);
    }
    if (normalised) FUZZ_CHECK(!normalised->empty());
    return 0;
}
