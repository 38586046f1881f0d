// A corrupt table entry: arbitrary compressed bytes with a declared size of up to
// 1 MiB. decompress must either give exactly the declared number of bytes or a clean
// error. (The build step writes the true size of every page file into the table, so
// sizes beyond any page file's are not a case to handle.)
//
// Input: 4 bytes of declared size (this machine's byte order; kept below 1 MiB), then
// the compressed bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "check.hpp"
#include "core/shell/assets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tapburn;
    std::uint32_t declared = 0;
    if (size < sizeof declared) return -1;  // not a table entry: keep it out of the corpus
    std::memcpy(&declared, data, sizeof declared);
    declared &= (std::uint32_t{1} << 20) - 1;
    const AssetEntry entry{"/fuzzed.bin", "application/octet-stream",
                           std::span<const unsigned char>(data + sizeof declared, size - sizeof declared),
                           static_cast<std::size_t>(declared)};

    const auto body = decompress(entry);
    if (body) {
        FUZZ_CHECK(body->size() == entry.size);
    } else {
        FUZZ_CHECK(body.error().find("/fuzzed.bin") != std::string::npos);
    }
    return 0;
}
