// The one-file engine: from the lower-cased extension it picks a class plan, tries that plan's
// sources in order and answers the first success, nothing for a file that has no thumbnail, or
// one message that quotes every failed source in order. It writes nothing. Sources come through
// `ThumbnailSources`, a table of functions, so that every branch can be reached with stand-ins.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image_io.h"
#include "thumbnails/encoded_thumbnail.h"
#include "util/result.h"

namespace thumbnails {

inline constexpr std::uint32_t THUMBNAIL_DIMENSION = 640;
inline constexpr std::uint32_t PREVIEW_DIMENSION = 1800;
inline constexpr std::uint8_t THUMBNAIL_QUALITY = 78;
inline constexpr std::uint64_t FULL_DECODE_MAX_SOURCE_BYTES = 52'428'800;
inline constexpr std::uint64_t QUICKLOOK_TIMEOUT_SECONDS = 8;
inline constexpr std::uint64_t QUICKLOOK_VIDEO_TIMEOUT_SECONDS = 2;

enum class ThumbnailClass { common_image, tiff_image, raw_photo, video, document };

// The 53 supported extensions (lower case) in table order, with their classes.
struct SupportedExtension {
    std::string_view extension;
    ThumbnailClass thumbnail_class;
};
const std::vector<SupportedExtension>& supported_thumbnail_extensions();

// The class of an extension given in any letter case (ASCII), or none when unsupported.
std::optional<ThumbnailClass> thumbnail_class_for_extension(std::string_view extension);

std::string ascii_lowercase(std::string_view text);

// The text after the last "." of the last component, case kept; none without a dot, for a name
// whose only dot leads, or when the extension is not valid UTF-8.
std::optional<std::string> file_extension(const std::filesystem::path& path);

// True when some component, lower-cased in ASCII, has at least 4 characters and ends ".prv".
bool is_adobe_preview_cache_path(const std::filesystem::path& path);

// The answer of the engine: a message, nothing, or a thumbnail.
using ThumbnailAnswer = util::Result<std::optional<EncodedThumbnail>>;

struct ThumbnailSources {
    std::function<util::Result<EncodedThumbnail>(const std::filesystem::path&, std::uint32_t,
                                                 std::uint8_t)>
        imageio;
    // path, time-out in seconds, dimension, pass-through
    std::function<util::Result<EncodedThumbnail>(const std::filesystem::path&, std::uint64_t,
                                                 std::uint32_t, bool)>
        quicklook;
    // The full decode of common and TIFF images, with its own messages.
    std::function<util::Result<EncodedThumbnail>(const std::filesystem::path&, std::uint32_t)>
        full_decode;
    // `FFMPEG_PATH`, resolved on first call.
    std::function<const std::optional<std::string>&()> ffmpeg;
    // ffmpeg program, path, lower-case extension, dimension, inside a preview-cache folder
    std::function<util::Result<EncodedThumbnail>(const std::optional<std::string>&,
                                                 const std::filesystem::path&, std::string_view,
                                                 std::uint32_t, bool)>
        video_frame;
    std::function<util::Result<std::optional<EncodedThumbnail>>(const std::filesystem::path&,
                                                                std::uint32_t)>
        raw_metadata_preview;
    std::function<util::Result<std::string>(const std::filesystem::path&)> read_whole_file;
    std::function<std::optional<platform::DecodedImage>(std::string_view)> first_raw_jpeg;
    std::function<std::optional<platform::DecodedImage>(std::string_view)> best_raw_jpeg;
};

// The real sources; the Quick Look helper is the one beside the executable.
const ThumbnailSources& default_thumbnail_sources();
ThumbnailSources thumbnail_sources_with_helper(const std::filesystem::path& quicklook_helper);

// The full decode: open, guess the format from the content, decode, encode at `dimension`.
util::Result<EncodedThumbnail> full_decode_thumbnail(const std::filesystem::path& path,
                                                     std::uint32_t dimension);

ThumbnailAnswer thumbnail_bytes_for_path_with_dimension(
    const std::filesystem::path& path, const std::optional<std::string>& extension,
    std::uint64_t source_size, std::uint32_t dimension,
    const ThumbnailSources& sources = default_thumbnail_sources());

ThumbnailAnswer preview_bytes_for_path_with_dimension(
    const std::filesystem::path& path, std::optional<std::string_view> extension,
    std::uint64_t source_size, const ThumbnailSources& sources = default_thumbnail_sources());

}  // namespace thumbnails
