#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

// How the fuzz targets read an input, so that seed files stay readable: the
// first byte holds option bits, the rest is cut into parts at zero bytes
// (the last part takes all that remains, zero bytes included).
struct FuzzInput {
    unsigned flags = 0;
    std::vector<std::string_view> parts;

    FuzzInput(const uint8_t *data, size_t size, size_t partCount)
    {
        std::string_view rest(reinterpret_cast<const char *>(data), size);
        if (!rest.empty()) {
            flags = static_cast<unsigned char>(rest.front());
            rest.remove_prefix(1);
        }
        for (size_t i = 0; i + 1 < partCount; ++i) {
            const size_t zero = rest.find('\0');
            parts.push_back(rest.substr(0, zero));
            rest = zero == std::string_view::npos ? std::string_view() : rest.substr(zero + 1);
        }
        parts.push_back(rest);
    }

    bool flag(unsigned bit) const { return (flags >> bit) & 1u; }
};

// A fuzz target's own check failed: print and abort, so libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                                    \
    do {                                                                                                       \
        if (!(condition)) {                                                                                    \
            __builtin_fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);              \
            __builtin_abort();                                                                                 \
        }                                                                                                      \
    } while (0)
