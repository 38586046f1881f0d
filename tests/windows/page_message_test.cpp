// The WebView2 shell's text protocol: what the page posts and what it gets back.
// Pure, so built and run on Linux as well as under Wine.
#include "windows/page_message.hpp"

#include <gtest/gtest.h>

#include "core/stats/stats_command.hpp"

namespace tapburn::platform {
namespace {

TEST(PageMessage, ReadsCallsAndDragRequests) {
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
        R"({"cmd":"get_stats"})",           // no id: nowhere to reply
        R"({"id":"1","cmd":"get_stats"})",  // id not a number
        R"({"id":1.5,"cmd":"get_stats"})",  // nor an integer
        R"({"id":-1,"cmd":"get_stats"})",
        R"({"id":9007199254740993,"cmd":"get_stats"})",  // beyond 2^53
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

TEST(PageMessage, RepliesCarryTheResultOrTheRejection) {
    EXPECT_EQ(reply_message(3, CommandResult{true, "[1,2,3.5,0.001]"}),
              R"({"id":3,"ok":true,"value":[1,2,3.5,0.001]})");
    EXPECT_EQ(reply_message(4, CommandResult{false, "comando \"x\n\" desconhecido"}),
              R"({"id":4,"ok":false,"error":"comando \"x\n\" desconhecido"})");
    EXPECT_EQ(json_string(std::string("a\\b\x01", 4)), R"("a\\b\u0001")");
}

}  // namespace
}  // namespace tapburn::platform
