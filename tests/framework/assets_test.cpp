/*
 * Checks how a request path is turned into an embedded asset: which table entry is chosen, which
 * content type it gets, and that its Brotli data comes back decompressed. make_fixture compresses
 * short literal texts into a small site, and the lookup tests hand its table to serve_asset with
 * different requests. A Fixture owns the compressed bytes its table refers to, so it has to stay
 * alive while the table is in use.
 */
#include "framework/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The buffer starts at Brotli's upper bound for this input plus a margin. size goes in as the
// capacity and comes back as the number of bytes written, so the final resize cuts off the unused
// tail.
std::vector<unsigned char> compress(const std::string& text) {
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const uint8_t*>(text.data()), &size, out.data());
    out.resize(size);
    return out;
}

// Each table entry holds a pointer into a buffer owned by blobs. Moving a Fixture keeps those
// buffers where they are, but a copy's table would still point into the original's blobs.
struct Fixture {
    std::vector<std::vector<unsigned char>> blobs;
    std::vector<framework::EmbeddedAsset> table;

    void add(std::string_view path, const std::string& text) {
        // The blob has to be stored before the table entry is made, because the entry takes its
        // pointer and length from blobs.back().
        blobs.push_back(compress(text));
        table.push_back({path, blobs.back().data(), blobs.back().size()});
    }
};

Fixture make_fixture() {
    Fixture fixture;
    fixture.blobs.reserve(8);
    fixture.add("/index.html", "<!doctype html><p>page</p>");
    fixture.add("/assets/index-abc.js", "console.log(1)");
    fixture.add("/assets/index-abc.css", "p{}");
    fixture.add("/assets/font.woff2", "wOF2....");
    fixture.add("/brand/tolvane.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>");
    fixture.add("/docs/index.html", "<p>docs</p>");
    fixture.add("/about.html", "<p>about</p>");
    return fixture;
}

// Both the chosen path and the type are compared, so a fallback shows up as "/index.html" with
// "text/html" even when the request ended in ".js". For "/docs/", the slash is dropped,
// "/docs.html" is not in the table, and "/docs/index.html" matches.
TEST(ServeAsset, LookupRules) {
    Fixture fixture = make_fixture();
    struct Case {
        const char* request;
        const char* served;
        const char* type;
    };
    const Case cases[] = {
        {"", "/index.html", "text/html"},
        {"/", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"index.html", "/index.html", "text/html"},
        {"/assets/index-abc.js", "/assets/index-abc.js", "text/javascript"},
        {"/assets/index-abc.css", "/assets/index-abc.css", "text/css"},
        {"/assets/font.woff2", "/assets/font.woff2", "font/woff2"},
        {"/brand/tolvane.svg", "/brand/tolvane.svg", "image/svg+xml"},
        {"/brand/tolvane.svg/", "/brand/tolvane.svg", "image/svg+xml"},   // one trailing "/"
        {"/brand/tolvane%2Esvg", "/brand/tolvane.svg", "image/svg+xml"},  // percent-decoded
        {"/about", "/about.html", "text/html"},                           // path.html
        {"/docs", "/docs/index.html", "text/html"},                       // path/index.html
        {"/docs/", "/docs/index.html", "text/html"},
        {"/assets/index-old.js", "/index.html", "text/html"},  // unknown: the page itself
        {"/brand/tolvane.svg//", "/index.html", "text/html"},  // only one "/" is dropped
        {"/%zz", "/index.html", "text/html"},                  // bad escape kept as written
    };
    for (const auto& c : cases) {
        auto served = framework::serve_asset(fixture.table, c.request);
        ASSERT_TRUE(served.ok()) << c.request << ": " << served.error();
        EXPECT_EQ(served->path, c.served) << c.request;
        EXPECT_EQ(served->content_type, c.type) << c.request;
    }
}

TEST(ServeAsset, ServesTheDecompressedBytes) {
    Fixture fixture = make_fixture();
    auto served = framework::serve_asset(fixture.table, "/assets/index-abc.js");
    ASSERT_TRUE(served.ok());
    EXPECT_EQ(served->bytes, "console.log(1)");
}

// With no entries even the fallback page is absent, so the lookup itself fails, and the message
// gives the path without its leading slash. In the second half "/" does find an entry, so the
// error has to come from its undecodable bytes.
TEST(ServeAsset, EmptyTableAndCorruptStream) {
    auto missing = framework::serve_asset({}, "/x");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "asset not found: x");

    const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff};
    const framework::EmbeddedAsset table[] = {{"/index.html", garbage, sizeof garbage}};
    auto corrupt = framework::serve_asset(table, "/");
    EXPECT_FALSE(corrupt.ok());
}

// None of these paths has an extension, so the type has to come from the content. Bytes that match
// no known beginning give "application/octet-stream".
TEST(AssetContentType, FallsBackToTheFirstBytes) {
    EXPECT_EQ(framework::asset_content_type("/font", "wOF2abc"), "font/woff2");
    EXPECT_EQ(framework::asset_content_type("/logo", "<svg>"), "image/svg+xml");
    EXPECT_EQ(framework::asset_content_type("/page", "<!doctype html>"), "text/html");
    EXPECT_EQ(framework::asset_content_type("/blob", "\x01\x02"), "application/octet-stream");
}

}  // namespace
