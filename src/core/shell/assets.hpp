#pragma once
// The page's files, compiled into the program Brotli-compressed, and the rule by
// which a request of the web view picks one of them.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tapburn {

struct AssetEntry {
    std::string_view key;           // "/" + path relative to the page's folder
    std::string_view content_type;  // e.g. "text/html"
    std::span<const unsigned char> compressed;
    std::size_t size;  // bytes once decompressed
};

using AssetTable = std::span<const AssetEntry>;

inline constexpr std::string_view INDEX_KEY = "/index.html";

// Paths longer than this never name an asset.
inline constexpr std::size_t MAX_REQUEST_PATH = 2048;

// Percent-decodes `text`; nullopt on a malformed escape ("%", "%4", "%zz").
std::optional<std::string> percent_decode(std::string_view text);

// Drops one trailing "/", percent-decodes, maps "" to "/index.html".
// nullopt when the path is malformed or too long (the caller then falls back to the index).
std::optional<std::string> normalise_request_path(std::string_view path);

// The entry that answers a request path: the key equal to the normalised path, else
// "/index.html". Null only if the table has no index either.
const AssetEntry* resolve(AssetTable table, std::string_view request_path);

// The entry stored under exactly `key`, or null.
const AssetEntry* find_asset(AssetTable table, std::string_view key);

// A freshly decompressed copy of the entry's bytes, or why it could not be made.
std::expected<std::vector<std::uint8_t>, std::string> decompress(const AssetEntry& entry);

struct ServedAsset {
    std::string_view key;
    std::string_view content_type;
    std::vector<std::uint8_t> body;
};

// resolve + decompress: what the shell answers a page request with.
std::expected<ServedAsset, std::string> serve_request(AssetTable table, std::string_view request_path);

}  // namespace tapburn
