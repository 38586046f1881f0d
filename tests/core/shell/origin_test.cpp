#include "core/shell/origin.hpp"

#include <gtest/gtest.h>

#include "config/embedded.hpp"
#include "core/shell/assets.hpp"

namespace tapburn {
namespace {

TEST(Origin, OnlyTheExactOriginAndWhatLiesBelowIt) {
    constexpr std::string_view origin = "app://localhost";
    const struct {
        const char* uri;
        bool inside;
    } cases[] = {
        {"app://localhost", true},
        {"app://localhost/", true},
        {"app://localhost/index.html", true},
        {"app://localhost?x=1", true},
        {"app://localhost#top", true},
        {"app://localhost.example/", false},  // a longer host
        {"app://localhost:8080/", false},     // a port
        {"app://localhost@evil/", false},     // a user part before another host
        {"app://localhos", false},
        {"APP://localhost/", false},
        {"http://localhost/", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_within_origin(c.uri, origin), c.inside) << c.uri;
}

TEST(Origin, PageAddresses) {
    EXPECT_EQ(page_address("https://tapburn.localhost", "index.html"), "https://tapburn.localhost/index.html");
    EXPECT_EQ(page_address("tapburn://localhost", "/index.html"), "tapburn://localhost/index.html");
}

TEST(Origin, RequestUrisServeTheAssetTable) {
    constexpr std::string_view origin = "https://tapburn.localhost";
    const struct {
        const char* uri;
        const char* key;
        const char* type;
    } cases[] = {
        {"https://tapburn.localhost", "/index.html", "text/html"},
        {"https://tapburn.localhost/", "/index.html", "text/html"},
        {"https://tapburn.localhost/logo.png/", "/logo.png", "image/png"},
        {"https://tapburn.localhost/logo%2Epng?v=2", "/logo.png", "image/png"},
        {"https://tapburn.localhost/assets/index-RYborO7R.css#x", "/assets/index-RYborO7R.css", "text/css"},
        {"https://tapburn.localhost/nowhere.js", "/index.html", "text/html"},
    };
    for (const auto& c : cases) {
        const auto path = origin_request_path(c.uri, origin);
        ASSERT_TRUE(path) << c.uri;
        const auto served = serve_request(EMBEDDED_ASSETS, *path);
        ASSERT_TRUE(served) << c.uri;
        EXPECT_EQ(served->key, c.key) << c.uri;
        EXPECT_EQ(served->content_type, c.type) << c.uri;
    }
    EXPECT_FALSE(origin_request_path("https://evil.test/logo.png", origin));
    EXPECT_FALSE(origin_request_path("https://tapburn.localhost.evil.test/logo.png", origin));
}

}  // namespace
}  // namespace tapburn
