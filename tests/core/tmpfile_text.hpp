#pragma once
// Reads back what a test wrote to a temporary FILE*.

#include <cstdio>
#include <string>

namespace tapburn::testing_support {

inline std::string read_all(std::FILE* f) {
    std::rewind(f);
    std::string text;
    char buf[256];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) text.append(buf, n);
    return text;
}

}  // namespace tapburn::testing_support
