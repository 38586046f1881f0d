#include "core/shell/assets.hpp"

#include <brotli/decode.h>

namespace tapburn {

namespace {
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hex_value(text[i + 1]);
        const int lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::optional<std::string> normalise_request_path(std::string_view path) {
    if (path.size() > MAX_REQUEST_PATH) return std::nullopt;
    if (path.ends_with('/')) path.remove_suffix(1);
    auto decoded = percent_decode(path);
    if (!decoded) return std::nullopt;
    if (decoded->empty()) return std::string(INDEX_KEY);
    return decoded;
}

const AssetEntry* find_asset(AssetTable table, std::string_view key) {
    for (const AssetEntry& entry : table) {
        if (entry.key == key) return &entry;
    }
    return nullptr;
}

const AssetEntry* resolve(AssetTable table, std::string_view request_path) {
    if (const auto path = normalise_request_path(request_path)) {
        if (const AssetEntry* entry = find_asset(table, *path)) return entry;
    }
    return find_asset(table, INDEX_KEY);
}

std::expected<std::vector<std::uint8_t>, std::string> decompress(const AssetEntry& entry) {
    std::vector<std::uint8_t> out(entry.size);
    std::uint8_t empty_sink = 0;  // the decoder wants a valid pointer even for 0 bytes
    std::size_t decoded = out.size();
    const BrotliDecoderResult result = BrotliDecoderDecompress(entry.compressed.size(), entry.compressed.data(),
                                                               &decoded, out.empty() ? &empty_sink : out.data());
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size) {
        return std::unexpected("corrupt compressed asset " + std::string(entry.key));
    }
    return out;
}

std::expected<ServedAsset, std::string> serve_request(AssetTable table, std::string_view request_path) {
    const AssetEntry* entry = resolve(table, request_path);
    if (entry == nullptr) return std::unexpected(std::string("no page in the asset table"));
    auto body = decompress(*entry);
    if (!body) return std::unexpected(std::move(body.error()));
    return ServedAsset{entry->key, entry->content_type, std::move(*body)};
}

}  // namespace tapburn
