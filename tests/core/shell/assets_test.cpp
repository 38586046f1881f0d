#include "core/shell/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/embedded.hpp"

namespace tapburn {
namespace {

std::vector<unsigned char> compress(std::string_view text) {
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

// A small table like the generated one.
class AssetFixture : public testing::Test {
protected:
    std::vector<unsigned char> index = compress("<!doctype html><div id=root></div>");
    std::vector<unsigned char> logo = compress("PNG bytes");
    std::vector<unsigned char> script = compress("export {}");
    std::vector<AssetEntry> entries{
        {"/index.html", "text/html", index, 34},
        {"/logo.png", "image/png", logo, 9},
        {"/assets/index-CkS2kabz.js", "text/javascript", script, 9},
    };
    AssetTable table() const { return entries; }
};

TEST_F(AssetFixture, RequestPathsResolve) {
    const struct {
        const char* path;
        const char* key;
    } cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/logo.png", "/logo.png"},
        {"/logo.png/", "/logo.png"},     // one trailing slash dropped
        {"/logo.png//", "/index.html"},  // only one
        {"/logo%2Epng", "/logo.png"},
        {"/logo%2epng", "/logo.png"},
        {"%2Flogo.png", "/logo.png"},
        {"/assets/index-CkS2kabz.js", "/assets/index-CkS2kabz.js"},
        {"/assets%2Findex-CkS2kabz.js", "/assets/index-CkS2kabz.js"},
        {"/missing.css", "/index.html"},
        {"/LOGO.PNG", "/index.html"},  // keys are case-sensitive
        {"/../x", "/index.html"},
        {"/assets/../logo.png", "/index.html"},  // no path arithmetic, no files
        {"%", "/index.html"},
        {"/logo.png%", "/index.html"},
        {"/logo%2", "/index.html"},
        {"%zz", "/index.html"},
        {"/logo%2Gpng", "/index.html"},
        {"/logo.png%00", "/index.html"},
        {"logo.png", "/index.html"},  // keys begin with "/"
    };
    for (const auto& c : cases) {
        const AssetEntry* entry = resolve(table(), c.path);
        ASSERT_NE(entry, nullptr) << c.path;
        EXPECT_EQ(entry->key, c.key) << "request " << c.path;
    }
}

TEST_F(AssetFixture, VeryLongPathFallsBack) {
    const std::string longest = std::string(1, '/') + std::string(MAX_REQUEST_PATH - 1, 'a');
    const std::string too_long = std::string(1 << 20, '/') + "logo.png";
    EXPECT_EQ(resolve(table(), longest)->key, "/index.html");
    EXPECT_EQ(resolve(table(), too_long)->key, "/index.html");
    EXPECT_FALSE(normalise_request_path(too_long).has_value());
}

TEST_F(AssetFixture, ServesAFreshDecompressedCopy) {
    auto first = serve_request(table(), "/logo.png");
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(first->content_type, "image/png");
    EXPECT_EQ(std::string(first->body.begin(), first->body.end()), "PNG bytes");
    first->body[0] = 'X';  // a caller may scribble on its copy
    auto second = serve_request(table(), "/logo.png");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(std::string(second->body.begin(), second->body.end()), "PNG bytes");

    auto page = serve_request(table(), "/");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->content_type, "text/html");
    EXPECT_EQ(page->body.size(), 34u);
}

TEST_F(AssetFixture, CorruptDataIsACleanError) {
    std::vector<unsigned char> truncated(logo.begin(), logo.begin() + logo.size() / 2);
    std::vector<unsigned char> garbage = {0xff, 0xff, 0xff, 0xff, 0x00, 0x13};
    const std::vector<unsigned char> empty;
    const struct {
        const char* name;
        AssetEntry entry;
    } cases[] = {
        {"truncated", {"/logo.png", "image/png", truncated, 9}},
        {"garbage", {"/logo.png", "image/png", garbage, 9}},
        {"empty", {"/logo.png", "image/png", empty, 9}},
        {"longer_than_declared", {"/logo.png", "image/png", logo, 4}},
        {"shorter_than_declared", {"/logo.png", "image/png", logo, 4096}},
    };
    for (const auto& c : cases) {
        const auto body = decompress(c.entry);
        ASSERT_FALSE(body.has_value()) << c.name;
        EXPECT_NE(body.error().find("/logo.png"), std::string::npos) << c.name;
    }
}

TEST(AssetTableWithoutIndex, ResolvesToNothing) {
    EXPECT_EQ(resolve(AssetTable{}, "/"), nullptr);
    EXPECT_FALSE(serve_request(AssetTable{}, "/").has_value());
}

TEST(PercentDecode, Bytes) {
    EXPECT_EQ(percent_decode("a%20b%2F%2f%C3%A2"), std::optional<std::string>("a b//\xC3\xA2"));
    EXPECT_EQ(percent_decode("%00"), std::optional<std::string>(std::string(1, '\0')));
    EXPECT_EQ(percent_decode("100%"), std::nullopt);
}

// The table compiled into the program holds every file of the page's folder, byte
// for byte, with the content type of its extension.
TEST(EmbeddedAssets, MatchThePageFolder) {
    namespace fs = std::filesystem;
    const fs::path ui_dir = TAPBURN_UI_DIR;
    std::size_t files = 0;
    for (const auto& item : fs::recursive_directory_iterator(ui_dir)) {
        if (!item.is_regular_file()) continue;
        ++files;
        std::string key = "/";
        key += fs::relative(item.path(), ui_dir).generic_string();
        const AssetEntry* entry = find_asset(EMBEDDED_ASSETS, key);
        ASSERT_NE(entry, nullptr) << key;
        std::ifstream in(item.path(), std::ios::binary);
        const std::vector<std::uint8_t> expected{std::istreambuf_iterator<char>(in), {}};
        const auto body = decompress(*entry);
        ASSERT_TRUE(body.has_value()) << key;
        EXPECT_EQ(*body, expected) << key;
        EXPECT_LE(entry->compressed.size(), expected.size() + 8) << key;
    }
    EXPECT_EQ(EMBEDDED_ASSETS.size(), files);
    ASSERT_NE(find_asset(EMBEDDED_ASSETS, "/index.html"), nullptr);
    EXPECT_EQ(find_asset(EMBEDDED_ASSETS, "/index.html")->content_type, "text/html");
    for (const AssetEntry& entry : EMBEDDED_ASSETS) {
        const std::string_view key = entry.key;
        if (key.ends_with(".css")) {
            EXPECT_EQ(entry.content_type, "text/css");
        }
        if (key.ends_with(".js")) {
            EXPECT_EQ(entry.content_type, "text/javascript");
        }
        if (key.ends_with(".png")) {
            EXPECT_EQ(entry.content_type, "image/png");
        }
    }
    EXPECT_EQ(EMBEDDED_WINDOW_ICON.rgba.size(), 16u * 16u * 4u);
}

}  // namespace
}  // namespace tapburn
