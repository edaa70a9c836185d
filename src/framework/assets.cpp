/*
 * Turns a request path into the decompressed bytes and content type of one embedded file.
 * serve_asset normalises the path, looks it up in the table under several spellings, unpacks the
 * match and derives the type from the name that matched. Nothing is cached, so each request
 * decompresses its file again. A path that matches nothing gets the index page, so a missing file
 * shows up as a successful answer with the wrong content, not as an error.
 */
#include "framework/assets.h"

#include <brotli/decode.h>

namespace framework {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes in a single pass, so "%2541" becomes "%41" and is not decoded again. A malformed or
// cut-off escape such as "%zz" or "%2" stays as written, and "+" is not turned into a space.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

const EmbeddedAsset* find_asset(AssetTable table, std::string_view key) {
    for (const auto& asset : table) {
        if (asset.path == key) return &asset;
    }
    return nullptr;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

util::Result<std::string> decompress(const EmbeddedAsset& asset) {
    std::string out;
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) return util::fail("could not start the asset decoder");
    std::size_t available_in = asset.size;
    const uint8_t* next_in = asset.data;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    uint8_t buffer[65536];
    // The input position carries over between turns while the output window starts afresh: 150000
    // bytes arrive as 65536, 65536 and 18928. A truncated stream asks for more input, which ends
    // the loop and counts as a failure below.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::size_t available_out = sizeof buffer;
        uint8_t* next_out = buffer;
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                               &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    }
    BrotliDecoderDestroyInstance(state);
    if (result != BROTLI_DECODER_RESULT_SUCCESS) {
        return util::fail("asset " + std::string(asset.path) + " is not a valid Brotli stream");
    }
    return out;
}

}  // namespace

std::string asset_content_type(std::string_view path, std::string_view bytes) {
    struct Suffix {
        std::string_view suffix;
        std::string_view type;
    };
    static constexpr Suffix TYPES[] = {
        {".html", "text/html"},    {".js", "text/javascript"}, {".mjs", "text/javascript"},
        {".css", "text/css"},      {".woff2", "font/woff2"},   {".woff", "font/woff"},
        {".svg", "image/svg+xml"}, {".png", "image/png"},      {".json", "application/json"},
        {".ico", "image/x-icon"},  {".jpg", "image/jpeg"},     {".txt", "text/plain"},
    };
    for (const auto& entry : TYPES) {
        if (ends_with(path, entry.suffix)) return std::string(entry.type);
    }
    if (bytes.substr(0, 4) == "wOF2") return "font/woff2";
    // Has to precede the bare "<" test, which would label SVG as HTML.
    if (bytes.substr(0, 5) == "<?xml" || bytes.substr(0, 4) == "<svg") return "image/svg+xml";
    if (bytes.substr(0, 1) == "<") return "text/html";
    return "application/octet-stream";
}

util::Result<ServedAsset> serve_asset(AssetTable table, std::string_view request_path) {
    std::string_view raw = request_path;
    // Trimmed before decoding, so an encoded slash at the end survives. "/docs/" becomes "docs"
    // and is looked up as "/docs", "/docs.html", then "/docs/index.html".
    if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
    std::string path = percent_decode(raw);
    if (path.empty()) path = "index.html";
    if (path.front() == '/') path.erase(0, 1);

    const std::string key = "/" + path;
    const EmbeddedAsset* asset = find_asset(table, key);
    if (asset == nullptr) asset = find_asset(table, key + ".html");
    if (asset == nullptr) asset = find_asset(table, key + "/index.html");
    if (asset == nullptr) asset = find_asset(table, "/index.html");
    if (asset == nullptr) return util::fail("asset not found: " + path);

    auto bytes = decompress(*asset);
    if (!bytes.ok()) return std::move(bytes).take_error();
    ServedAsset served;
    served.path = std::string(asset->path);
    // Uses the matched name, so "/about" served from "/about.html" is typed as HTML. It must run
    // before the bytes are moved out on the next line.
    served.content_type = asset_content_type(served.path, bytes.value());
    served.bytes = std::move(bytes.value());
    return served;
}

}  // namespace framework
