/*
 * Checks base64_encode and base64_decode against fixed texts and against each other. Known pairs
 * run in both directions, malformed texts must yield an exact error message, and binary data must
 * survive a round trip. A decoding result holds either bytes or an error, so each test asserts
 * which one before reading it.
 */
#include "util/base64.h"

#include <gtest/gtest.h>

namespace util {
namespace {

TEST(Base64, EncodesWithStandardAlphabetAndPadding) {
    // The last pair splits into the six-bit values 62, 63, 62, 63, reaching the symbols + and /
    // that no other pair uses.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {std::string("\xFB\xFF\xBF", 3), "+/+/"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(base64_encode(bytes), text);
        auto decoded = base64_decode(text);
        ASSERT_TRUE(decoded) << text;
        EXPECT_EQ(*decoded, bytes);
    }
}

TEST(Base64, DecodingRefusesNonCanonicalTextNamingTheOffset) {
    // In Zh== the h stands for 33, binary 100001; its low four bits belong to no byte and must be
    // zero.
    const std::pair<std::string, std::string> cases[] = {
        {"Zg", "Base64 text length 2 is not a multiple of 4."},
        {"Zg=", "Base64 text length 3 is not a multiple of 4."},
        {"Zh==", "Base64 text has non-zero unused bits at offset 1."},
        {"Zm9=", "Base64 text has non-zero unused bits at offset 2."},
        {"Z===", "Base64 padding is misplaced at offset 1."},
        {"Zm9v\n   ", "Base64 text holds an invalid character at offset 4."},
        {"Zm9v\r\nZg", "Base64 text holds an invalid character at offset 4."},
        {"Zm v", "Base64 text holds an invalid character at offset 2."},
        {"Zm-v", "Base64 text holds an invalid character at offset 2."},
        {"=Zm9", "Base64 padding is misplaced at offset 0."},
        {"Zg==Zg==", "Base64 padding is misplaced at offset 2."},
        {"Zg=a", "Base64 padding is misplaced at offset 2."},
        {"Zm9vYg=a", "Base64 padding is misplaced at offset 6."},
        {std::string("Zm\0v", 4), "Base64 text holds an invalid character at offset 2."},
    };
    for (const auto& [text, message] : cases) {
        auto decoded = base64_decode(text);
        ASSERT_FALSE(decoded) << text;
        EXPECT_EQ(decoded.error(), message) << text;
    }
}

TEST(Base64, RoundTripsEveryByteValue) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    // Lengths 254, 255 and 256 leave remainders 2, 0 and 1 modulo 3, so long inputs meet each
    // padding form.
    for (std::size_t cut : {0u, 1u, 2u, 3u, 254u, 255u, 256u}) {
        auto part = bytes.substr(0, cut);
        auto decoded = base64_decode(base64_encode(part));
        ASSERT_TRUE(decoded) << cut;
        EXPECT_EQ(*decoded, part);
    }
}

}  // namespace
}  // namespace util
