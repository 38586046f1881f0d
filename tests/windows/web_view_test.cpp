// The WebView2 shell's origin: which URIs are the app's. (Which request URI serves which
// asset is the core's, tests/core/shell/origin_test.cpp; the headers each response carries are
// checked against the fake runtime by run.sh.)
#include "windows/web_view.hpp"

#include <gtest/gtest.h>

#include "core/shell/origin.hpp"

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

}  // namespace
}  // namespace tapburn::platform
