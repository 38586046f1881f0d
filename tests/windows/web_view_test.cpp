// The WebView2 shell's origin: which URIs are the app's, how a request URI becomes an
// asset and the headers it is served with.
#include "windows/web_view.hpp"

#include <gtest/gtest.h>

#include "config/embedded.hpp"
#include "core/assets.hpp"
#include "core/origin.hpp"

namespace tapburn::platform {
namespace {

TEST(WebViewOrigin, OnlyTheAppOriginIsTheApps) {
    struct Case {
        const char* uri;
        bool app;
    };
    const Case cases[] = {
        {"https://tapburn.localhost", true},
        {"https://tapburn.localhost/", true},
        {"https://tapburn.localhost/index.html?x=1#top", true},
        {"https://tapburn.localhost?x", true},
        {"https://tapburn.localhost.evil.test/", false},
        {"https://tapburn.localhost:8443/", false},
        {"https://tapburn.localhost@evil.test/", false},
        {"http://tapburn.localhost/", false},
        {"https://evil.test/https://tapburn.localhost/", false},
        {"about:blank", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_within_origin(c.uri, APP_ORIGIN), c.app) << c.uri;
    EXPECT_EQ(page_address(APP_ORIGIN, "index.html"), "https://tapburn.localhost/index.html");
}

TEST(WebViewOrigin, RequestUrisServeTheAssetTable) {
    struct Case {
        const char* uri;
        const char* key;
        const char* type;
    };
    const Case cases[] = {
        {"https://tapburn.localhost", "/index.html", "text/html"},
        {"https://tapburn.localhost/", "/index.html", "text/html"},
        {"https://tapburn.localhost/logo.png/", "/logo.png", "image/png"},
        {"https://tapburn.localhost/logo%2Epng?v=2", "/logo.png", "image/png"},
        {"https://tapburn.localhost/assets/index-RYborO7R.css#x", "/assets/index-RYborO7R.css", "text/css"},
        {"https://tapburn.localhost/nowhere.js", "/index.html", "text/html"},
    };
    for (const Case& c : cases) {
        const auto path = origin_request_path(c.uri, APP_ORIGIN);
        ASSERT_TRUE(path) << c.uri;
        const auto served = serve_request(EMBEDDED_ASSETS, *path);
        ASSERT_TRUE(served) << c.uri;
        EXPECT_EQ(served->key, c.key) << c.uri;
        EXPECT_EQ(response_headers(served->content_type), std::string("Content-Type: ") + c.type) << c.uri;
    }
    EXPECT_FALSE(origin_request_path("https://evil.test/logo.png", APP_ORIGIN));
}

}  // namespace
}  // namespace tapburn::platform
