// Base64 of RFC 4648 section 4. Decoding is strict so that one text has one meaning.
#include "util/base64.h"

#include <array>
#include <cstdint>
#include <string>

namespace util {
namespace {

constexpr std::string_view ALPHABET =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each byte to its 6-bit value, or -1 outside the alphabet. The fill is needed because a zero
// entry would read as "A". The unsigned cast keeps the index from going negative where char is
// signed.
constexpr std::array<std::int8_t, 256> decode_table() {
    std::array<std::int8_t, 256> table{};
    for (auto& value : table) value = -1;
    for (std::size_t i = 0; i < ALPHABET.size(); ++i) {
        table[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}

constexpr auto DECODE = decode_table();

}  // namespace

// Three bytes become four characters: "Man" is 0x4D616E, which splits into 19, 22, 5 and 46,
// giving "TWFu".
std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t n = (std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16) |
                          (std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8) |
                          std::uint32_t{static_cast<unsigned char>(bytes[i + 2])};
        out += ALPHABET[(n >> 18) & 63];
        out += ALPHABET[(n >> 12) & 63];
        out += ALPHABET[(n >> 6) & 63];
        out += ALPHABET[n & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // Missing bytes count as zero bits: "M" gives 19 and 16, then padding, so "TQ==".
        std::uint32_t n = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
        if (rest == 2) n |= std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
        out += ALPHABET[(n >> 18) & 63];
        out += ALPHABET[(n >> 12) & 63];
        out += rest == 2 ? ALPHABET[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

Result<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        return fail("Base64 text length " + std::to_string(text.size()) +
                    " is not a multiple of 4.");
    }
    // "=" may stand only in the last place, or in the last two.
    std::size_t padding = 0;
    // Reading the second-last character is in range, since a non-empty text has at least 4 here.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::size_t data_end = text.size() - padding;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int bit_count = 0;
    for (std::size_t i = 0; i < data_end; ++i) {
        char c = text[i];
        // Catches padding beyond two places: "A===" fails at offset 1.
        if (c == '=')
            return fail("Base64 padding is misplaced at offset " + std::to_string(i) + ".");
        std::int8_t value = DECODE[static_cast<unsigned char>(c)];
        if (value < 0) {
            return fail("Base64 text holds an invalid character at offset " + std::to_string(i) +
                        ".");
        }
        // At most 6 bits are left over between rounds, so the shift cannot overflow.
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            out += static_cast<char>((bits >> bit_count) & 0xFF);
            bits &= (1u << bit_count) - 1;
        }
    }
    // "TR==" would otherwise decode to "M" just as "TQ==" does; its left-over bits are 0001, so it
    // is refused. Empty text leaves zero bits and returns an empty string.
    if (bits != 0) {
        return fail("Base64 text has non-zero unused bits at offset " +
                    std::to_string(data_end - 1) + ".");
    }
    return out;
}

}  // namespace util
