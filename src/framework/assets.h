// The interface's files embedded in the executable, Brotli-compressed at build time, and the
// lookup rules of the application's own scheme.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/result.h"

namespace framework {

struct EmbeddedAsset {
    std::string_view path;      // served path, with a leading "/"
    const unsigned char* data;  // Brotli stream
    std::size_t size;
};

using AssetTable = std::span<const EmbeddedAsset>;

// Generated from ui/dist by tools/embed_assets.cpp.
AssetTable embedded_asset_table();
// "'sha256-…'" sources of the inline scripts of /index.html.
std::span<const std::string_view> embedded_script_hashes();
// icons/icon.png as rendered by tools/make_icons.cpp (512 x 512).
std::string_view embedded_window_icon();

struct ServedAsset {
    std::string path;
    std::string content_type;
    std::string bytes;
};

// Drops one trailing "/", percent-decodes, then tries path, path.html, path/index.html and
// finally index.html.
util::Result<ServedAsset> serve_asset(AssetTable table, std::string_view request_path);

// Content type from the file name, with the first bytes as a fallback.
std::string asset_content_type(std::string_view path, std::string_view bytes);

}  // namespace framework
