// The injected script: the one host bridge called with the platform's transport.
#include "core/shell/bridge_script.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tapburn {
namespace {

TEST(BridgeScript, CallsTheSharedBridgeWithTheTransportAndOptions) {
    for (const bool drag_regions : {true, false}) {
        const std::string script = bridge_script("(() => null)()", drag_regions);
        // One function expression, called once, with the transport and the options.
        EXPECT_TRUE(script.find("((transport, options) =>") != std::string::npos) << script.substr(0, 200);
        EXPECT_NE(script.find("\"tapburnHost\""), std::string::npos);
        const std::string call = drag_regions ? "((() => null)(), {\"dragRegions\":true});\n"
                                              : "((() => null)(), {\"dragRegions\":false});\n";
        ASSERT_GE(script.size(), call.size());
        EXPECT_EQ(script.substr(script.size() - call.size()), call);
    }
}

}  // namespace
}  // namespace tapburn
