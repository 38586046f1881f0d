#include "core/origin.hpp"

#include <gtest/gtest.h>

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
        {"app://localhost.example/", false},   // a longer host
        {"app://localhost:8080/", false},      // a port
        {"app://localhost@evil/", false},      // a user part before another host
        {"app://localhos", false},
        {"APP://localhost/", false},
        {"http://localhost/", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_within_origin(c.uri, origin), c.inside) << c.uri;
}

}  // namespace
}  // namespace tapburn
