#include "core/input/listener_errors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/input/input_listener.hpp"

using namespace tapburn;

namespace {

// What the user reads for each failure: the line must never change under them, as the
// README's table of lines and the bug reports that quote them name these numbers.
struct PrintedCase {
    ListenerFailure failure;
    ListenerSource source;
    const char* line;
};
const PrintedCase PRINTED[] = {
    {ListenerFailure::ThreadsUnavailable, ListenerSource::X11Record, "Erro ao escutar eventos: KeyHookError(1)\n"},
    {ListenerFailure::NoDisplay, ListenerSource::X11Record, "Erro ao escutar eventos: KeyHookError(2)\n"},
    {ListenerFailure::NoRecordExtension, ListenerSource::X11Record, "Erro ao escutar eventos: KeyHookError(3)\n"},
    {ListenerFailure::KeyboardRefused, ListenerSource::X11Record, "Erro ao escutar eventos: KeyHookError(4)\n"},
    {ListenerFailure::PointerRefused, ListenerSource::X11Record, "Erro ao escutar eventos: MouseHookError(5)\n"},
    {ListenerFailure::EnableFailed, ListenerSource::X11Record, "Erro ao escutar eventos: MouseHookError(6)\n"},
    {ListenerFailure::NoReadableDevice, ListenerSource::WaylandDevices, "Erro ao escutar eventos: KeyHookError(7)\n"},
    {ListenerFailure::BackendUnavailable, ListenerSource::WaylandDevices, "Erro ao escutar eventos: KeyHookError(8)\n"},
    {ListenerFailure::ServiceRefused, ListenerSource::CountingService, "Erro ao escutar eventos: KeyHookError(9)\n"},
};

const ListenerCodeRange* range_of(ListenerSource source) {
    const auto found = std::ranges::find(LISTENER_CODE_RANGES, source, &ListenerCodeRange::source);
    return found == LISTENER_CODE_RANGES.end() ? nullptr : &*found;
}

}  // namespace

TEST(ListenerCodes, EachFailurePrintsItsLineFromItsSourcesRange) {
    for (const PrintedCase& c : PRINTED) {
        const auto code = static_cast<std::uint32_t>(c.failure);
        SCOPED_TRACE(code);
        const Error error = listener_error(c.failure);
        EXPECT_EQ(error.code, code);
        EXPECT_EQ(listener_error_line(error), c.line);

        const auto entry = find_listener_code(code);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->source, c.source);
        EXPECT_FALSE(entry->meaning.empty());
        const ListenerCodeRange* range = range_of(c.source);
        ASSERT_NE(range, nullptr);
        EXPECT_GE(code, range->first);
        EXPECT_LE(code, range->last);
    }
    // The table holds these codes and no others, each once.
    EXPECT_EQ(LISTENER_CODES.size(), std::size(PRINTED));
    for (const ListenerCode& entry : LISTENER_CODES) {
        EXPECT_EQ(std::ranges::count(LISTENER_CODES, entry.failure, &ListenerCode::failure), 1)
            << static_cast<std::uint32_t>(entry.failure);
    }
}

TEST(ListenerCodes, RangesAreDisjointOnePerSourceAndFullyUsed) {
    std::vector<ListenerCodeRange> ranges(LISTENER_CODE_RANGES.begin(), LISTENER_CODE_RANGES.end());
    std::ranges::sort(ranges, {}, &ListenerCodeRange::first);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(ranges[i].first, 0u);  // 0 is "no code" in Error
        EXPECT_LE(ranges[i].first, ranges[i].last);
        if (i > 0) {
            EXPECT_LT(ranges[i - 1].last, ranges[i].first);
        }
        EXPECT_EQ(std::ranges::count(ranges, ranges[i].source, &ListenerCodeRange::source), 1);
        // Every number a source owns means something: a gap would be a code nobody raises.
        for (std::uint32_t code = ranges[i].first; code <= ranges[i].last; ++code) {
            const auto entry = find_listener_code(code);
            ASSERT_TRUE(entry.has_value()) << code;
            EXPECT_EQ(entry->source, ranges[i].source) << code;
        }
    }
    EXPECT_FALSE(find_listener_code(0).has_value());
    EXPECT_FALSE(find_listener_code(ranges.back().last + 1).has_value());
}
