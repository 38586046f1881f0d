#pragma once
// Number layout of the get_stats reply.

#include <cstdint>
#include <string>

namespace tapburn {

// Unsigned decimal digits, no sign, no leading zeros.
void append_json_u64(std::string& out, std::uint64_t value);

// Shortest round-trip digits, laid out as: 0.0 for zero; plain decimal for magnitudes
// in [1e-5, 1e16), keeping ".0" on integral values; otherwise d[.ddd]e[-]N;
// null for NaN and infinities.
void append_json_double(std::string& out, double value);

}  // namespace tapburn
