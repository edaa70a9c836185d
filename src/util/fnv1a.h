// 64-bit FNV-1a with the published offset basis and prime: exclusive-or, then multiply, one byte
// at a time, modulo 2^64.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace util {

inline constexpr std::uint64_t FNV1A_OFFSET_BASIS = 14695981039346656037ull;
inline constexpr std::uint64_t FNV1A_PRIME = 1099511628211ull;

inline std::uint64_t fnv1a_64(std::string_view bytes, std::uint64_t hash = FNV1A_OFFSET_BASIS) {
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= FNV1A_PRIME;
    }
    return hash;
}

// 16 lower-case hexadecimal digits with leading zeros.
inline std::string hex16(std::uint64_t value) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = DIGITS[value & 15];
    return text;
}

}  // namespace util
