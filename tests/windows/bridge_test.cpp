// The WebView2 shell's text protocol: which URIs are the app's, how a request URI
// becomes an asset path, what the page posts and what it gets back.
#include "windows/page_bridge.hpp"

#include <gtest/gtest.h>

#include "config/embedded.hpp"
#include "core/assets.hpp"
#include "core/stats_command.hpp"

namespace tapburn::windows {
namespace {

TEST(PageBridge, OnlyTheAppOriginIsTheApps) {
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
    for (const Case& c : cases) EXPECT_EQ(is_app_uri(c.uri), c.app) << c.uri;
    EXPECT_EQ(page_url("index.html"), "https://tapburn.localhost/index.html");
}

TEST(PageBridge, RequestUrisServeTheAssetTable) {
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
        const auto path = app_request_path(c.uri);
        ASSERT_TRUE(path) << c.uri;
        const auto served = serve_request(EMBEDDED_ASSETS, *path);
        ASSERT_TRUE(served) << c.uri;
        EXPECT_EQ(served->key, c.key) << c.uri;
        EXPECT_EQ(response_headers(served->content_type), std::string("Content-Type: ") + c.type) << c.uri;
    }
    EXPECT_FALSE(app_request_path("https://evil.test/logo.png"));
}

TEST(PageBridge, ReadsCallsAndDragRequests) {
    const auto call = parse_page_message(R"({"id":7,"cmd":"get_stats","args":{}})");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->kind, PageMessage::Kind::Call);
    EXPECT_EQ(call->id, 7u);
    EXPECT_EQ(call->command, "get_stats");

    // Escapes are decoded before the name is compared, byte for byte, by the dispatcher.
    const auto escaped = parse_page_message(
        R"( { "args" : {"a":[1,{"b":"}"}],"c":null}, "cmd" : "get\u005fstats\ud83d\ude00", "id" : 9007199254740992 } )");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->command, "get_stats\xF0\x9F\x98\x80");
    EXPECT_EQ(escaped->id, 9007199254740992u);

    const auto drag = parse_page_message(R"({"drag":true})");
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->kind, PageMessage::Kind::Drag);

    const char* refused[] = {
        R"({"cmd":"get_stats"})",                       // no id: nowhere to reply
        R"({"id":"1","cmd":"get_stats"})",              // id not a number
        R"({"id":1.5,"cmd":"get_stats"})",              // nor an integer
        R"({"id":-1,"cmd":"get_stats"})",
        R"({"id":9007199254740993,"cmd":"get_stats"})", // beyond 2^53
        R"({"id":1,"cmd":["get_stats"]})",
        R"({"id":1,"cmd":"get_stats"} x)",
        R"({"id":1,"cmd":"get_\x"})",
        R"({"id":1,"cmd":"\udc00"})",
        R"({"drag":false})",
        R"({"id":1,"cmd":"get_stats","args":)",
        R"([1,2])",
        R"("get_stats")",
        "",
    };
    for (const char* json : refused) EXPECT_FALSE(parse_page_message(json)) << json;
}

TEST(PageBridge, RepliesCarryTheResultOrTheRejection) {
    EXPECT_EQ(reply_message(3, CommandResult{true, "[1,2,3.5,0.001]"}), R"({"id":3,"ok":true,"value":[1,2,3.5,0.001]})");
    EXPECT_EQ(reply_message(4, CommandResult{false, "comando \"x\n\" desconhecido"}),
              R"({"id":4,"ok":false,"error":"comando \"x\n\" desconhecido"})");
    EXPECT_EQ(json_string(std::string("a\\b\x01", 4)), R"("a\\b\u0001")");
}

TEST(PageBridge, ScriptDefinesTheHostBridgeAndTheDragFallbackOnlyWhenNeeded) {
    for (const bool native : {true, false}) {
        const std::string script = bridge_script(native);
        EXPECT_NE(script.find("\"tapburnHost\""), std::string::npos);
        EXPECT_NE(script.find("invoke"), std::string::npos);
        EXPECT_NE(script.find(native ? "const nativeDrag = true;" : "const nativeDrag = false;"), std::string::npos);
    }
}

}  // namespace
}  // namespace tapburn::windows
