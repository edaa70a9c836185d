/*
 * Puts text through the streaming compressor in pieces, collects what its callback is handed, and
 * inflates that again with zlib to compare. The callback's return value steers the compressor:
 * true asks for more, false ends the output for good. `inflated` reports completeness separately,
 * because a stream cut short can still yield a correct beginning.
 */
#include "framework/reply_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

// Inflated as the page's "deflate-raw" DecompressionStream reads it: raw, and complete.
std::string inflated(const std::string& deflated, bool& complete) {
    z_stream z{};
    // Negative window bits make zlib expect neither header nor checksum; 15 is the largest window,
    // so no valid back-reference is out of reach.
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    z.avail_in = static_cast<uInt>(deflated.size());
    std::string out;
    int status = Z_OK;
    // A truncated stream ends the loop too: with no input left inflate returns Z_BUF_ERROR, not
    // Z_OK.
    while (status == Z_OK) {
        char buffer[4096];
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    // Leftover input would mean bytes after the final block, which counts as incomplete here.
    complete = status == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return out;
}

// Text that compresses poorly, so that the compressor's output passes its buffer many times.
std::string noise(std::size_t size) {
    std::string text(size, '\0');
    std::uint32_t state = 7;
    for (char& c : text) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        c = static_cast<char>(state >> 24);
    }
    return text;
}

TEST(ReplyDeflater, WhatIsPutInflatesToTheSameBytesWhateverThePieces) {
    const std::string json = R"({"entries":[{"fileName":"Fotos ü 写真 🚀","q":"\"\\"}]})";
    // [name, pieces]
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"nothing", {}},
        {"one piece", {json}},
        {"empty pieces between", {"", json, "", json}},
        {"a character split across pieces", {"\xF0\x9F", "\x9A\x80"}},
        {"many pieces", std::vector<std::string>(1000, json)},
        {"several blocks", {noise(9u << 20), json}},
    };
    for (const auto& [name, pieces] : cases) {
        std::string deflated;
        std::size_t outs = 0;
        framework::ReplyDeflater deflater([&](std::string_view out) {
            deflated.append(out);
            ++outs;
            return true;
        });
        std::string expected;
        for (const auto& piece : pieces) {
            EXPECT_TRUE(deflater.put(piece)) << name;
            expected += piece;
        }
        EXPECT_TRUE(deflater.finish()) << name;
        bool complete = false;
        EXPECT_EQ(inflated(deflated, complete), expected) << name;
        EXPECT_TRUE(complete) << name;
        // Only the 9 MiB case is this large; it shows that output leaves in portions instead of
        // being gathered until finish.
        if (expected.size() > (1u << 20)) {
            EXPECT_GT(outs, 1u) << name;
        }
    }
}

TEST(ReplyDeflater, ShrinksRepetitiveJson) {
    std::string json = "[";
    for (int i = 0; i < 20000; ++i) {
        json += R"({"relativePath":"Shoots/2024/)" + std::to_string(i) +
                R"(.jpg","isDirectory":false,"photoExif":null},)";
    }
    std::string deflated;
    framework::ReplyDeflater deflater([&](std::string_view out) {
        deflated.append(out);
        return true;
    });
    deflater.put(json);
    deflater.finish();
    EXPECT_LT(deflated.size() * 5, json.size());
}

TEST(ReplyDeflater, StopsOnceNobodyReads) {
    std::size_t outs = 0;
    framework::ReplyDeflater deflater([&](std::string_view) {
        ++outs;
        return false;
    });
    // One put carries 64 MiB, so the refusal has to take effect inside the call, not just between
    // calls.
    EXPECT_FALSE(deflater.put(std::string(std::size_t{64} << 20, 'a')));
    EXPECT_EQ(outs, 1u);
    // The refusal is remembered: later calls fail without reaching the callback, so the count
    // stays at one.
    EXPECT_FALSE(deflater.put("more"));
    EXPECT_FALSE(deflater.finish());
    EXPECT_EQ(outs, 1u);
}

}  // namespace
