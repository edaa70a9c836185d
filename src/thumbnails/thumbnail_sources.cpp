// Class plans. The cheap, bounded sources come first (the image service's thumbnail call, a RAW
// file's stored preview, ffmpeg's keyframe seek); Quick Look and the full decode come last, and
// the full decode, which holds the whole image, is refused above 50 MiB of source. The size
// compared is the one the caller measured.
#include "thumbnails/thumbnail_sources.h"

#include <chrono>
#include <cstdio>

#include "scanner/scan_paths.h"
#include "thumbnails/ffmpeg_frames.h"
#include "thumbnails/image_encoding.h"
#include "thumbnails/quicklook.h"
#include "thumbnails/raw_preview.h"
#include "util/media_extensions.h"

namespace thumbnails {
namespace {

using Clock = std::chrono::steady_clock;

// Rounds to one decimal for the slow-RAW message, so 2.345 becomes "2.3"; snprintf keeps the text
// within the buffer.
std::string one_decimal(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Lifts a single source's result into the engine's three-way answer: an error stays an error and a
// success becomes a filled optional. It never yields the empty "no thumbnail" answer, which the
// entry functions give themselves before any plan runs.
ThumbnailAnswer answer(util::Result<EncodedThumbnail> result) {
    if (!result) return std::move(result).take_error();
    return std::optional<EncodedThumbnail>(std::move(*result));
}

// Each later source is called only after the one before it has failed. The size test waits until
// both cheap sources have failed, so a large image can still get a thumbnail from either. Once the
// full decode runs, its own result is the whole answer and the two earlier messages are dropped.
ThumbnailAnswer common_image_plan(const std::filesystem::path& path, std::uint64_t source_size,
                                  std::uint32_t dimension, const ThumbnailSources& sources) {
    auto imageio = sources.imageio(path, dimension, THUMBNAIL_QUALITY);
    if (imageio) return answer(std::move(imageio));
    auto quicklook = sources.quicklook(path, QUICKLOOK_TIMEOUT_SECONDS, dimension, false);
    if (quicklook) return answer(std::move(quicklook));
    // The limit is inclusive: a source of exactly 52,428,800 bytes is still decoded, one of
    // 52,428,801 is refused. Both results still hold their errors here because each is moved from
    // only on success.
    if (source_size > FULL_DECODE_MAX_SOURCE_BYTES) {
        return util::fail("ImageIO thumbnail failed for large image: " + imageio.error() +
                          "; Quick Look fallback failed: " + quicklook.error());
    }
    return answer(sources.full_decode(path, dimension));
}

// Unlike the common image plan this one never asks the image service: Quick Look comes first, then
// the full decode under the same size limit.
ThumbnailAnswer tiff_image_plan(const std::filesystem::path& path, std::uint64_t source_size,
                                std::uint32_t dimension, const ThumbnailSources& sources) {
    auto quicklook = sources.quicklook(path, QUICKLOOK_TIMEOUT_SECONDS, dimension, false);
    if (quicklook) return answer(std::move(quicklook));
    if (source_size > FULL_DECODE_MAX_SOURCE_BYTES) {
        return util::fail(
            "Quick Look thumbnail failed for large TIFF and full decode was skipped: " +
            quicklook.error());
    }
    return answer(sources.full_decode(path, dimension));
}

// Holds the whole file in memory and encodes the first embedded JPEG that decodes. The steps are
// timed separately so that a slow file's message shows whether reading, decoding or encoding took
// the time.
util::Result<EncodedThumbnail> raw_scan_thumbnail(const std::filesystem::path& path,
                                                  std::uint32_t dimension,
                                                  const ThumbnailSources& sources) {
    auto started = Clock::now();
    auto bytes = sources.read_whole_file(path);
    if (!bytes) return util::fail("Could not read RAW preview: " + bytes.error());
    auto read_done = Clock::now();
    auto image = sources.first_raw_jpeg(*bytes);
    if (!image) return util::fail(std::string("Could not decode an embedded RAW JPEG preview."));
    auto decode_done = Clock::now();
    auto encoded =
        encode_thumbnail_image_with_quality(std::move(*image), dimension, THUMBNAIL_QUALITY);
    auto finished = Clock::now();
    // The cast drops the fraction, so 1.9 seconds counts as 1 and stays quiet while 2.0 is
    // reported. A failed encode is never reported here, since its error goes back to the caller;
    // the message changes nothing in the result.
    if (encoded &&
        std::chrono::duration_cast<std::chrono::seconds>(finished - started).count() >= 2) {
        std::fprintf(stderr, "slow RAW fallback for %s took %ss (read=%ss decode=%ss encode=%ss)\n",
                     path.c_str(), one_decimal(seconds_between(started, finished)).c_str(),
                     one_decimal(seconds_between(started, read_done)).c_str(),
                     one_decimal(seconds_between(read_done, decode_done)).c_str(),
                     one_decimal(seconds_between(decode_done, finished)).c_str());
    }
    return encoded;
}

// Goes from the stored preview to a scan of the whole file, then to Quick Look. No size limit
// applies, because no step is the full decode. The final message quotes the scan and Quick Look
// only.
ThumbnailAnswer raw_photo_plan(const std::filesystem::path& path, std::uint32_t dimension,
                               const ThumbnailSources& sources) {
    // Its failures and an absent preview are both silent.
    auto stored = sources.raw_metadata_preview(path, dimension);
    // Two tests are needed: the first rules out an error, the second a file without a stored
    // preview. What passes is already a ThumbnailAnswer and needs no wrapping.
    if (stored && stored->has_value()) return stored;
    auto scanned = raw_scan_thumbnail(path, dimension, sources);
    if (scanned) return answer(std::move(scanned));
    auto quicklook = sources.quicklook(path, QUICKLOOK_TIMEOUT_SECONDS, dimension, false);
    if (quicklook) return answer(std::move(quicklook));
    return util::fail("RAW embedded preview failed: " + scanned.error() +
                      "; Quick Look fallback failed: " + quicklook.error());
}

// `extension` must already be lower case, because it is compared with "mxf" as it stands and
// handed on to the frame source; the entry function passes its lowered copy.
ThumbnailAnswer video_plan(const std::filesystem::path& path, const std::string& extension,
                           std::uint32_t dimension, const ThumbnailSources& sources) {
    // A missing ffmpeg is turned into a failed frame rather than an early return, so it takes the
    // same path as a failed run: Quick Look is still tried, and FFMPEG_MISSING is quoted if that
    // fails too.
    const std::optional<std::string>& ffmpeg = sources.ffmpeg();
    util::Result<EncodedThumbnail> frame =
        ffmpeg ? sources.video_frame(ffmpeg, path, extension, dimension,
                                     is_adobe_preview_cache_path(path))
               : util::Result<EncodedThumbnail>(util::fail(std::string(FFMPEG_MISSING)));
    if (frame) return answer(std::move(frame));
    // An mxf file gets no Quick Look attempt, and its ffmpeg error is returned without the prefix
    // used below.
    if (extension == "mxf") return std::move(frame).take_error();
    // The video time-out is 2 seconds, against 8 for the other classes.
    auto quicklook = sources.quicklook(path, QUICKLOOK_VIDEO_TIMEOUT_SECONDS, dimension, false);
    if (quicklook) return answer(std::move(quicklook));
    return util::fail("ffmpeg video thumbnail failed: " + frame.error() +
                      "; Quick Look fallback failed: " + quicklook.error());
}

}  // namespace

// The table is built once, on the first call, and later calls share it. Its rows keep views, not
// copies, of the extension texts, so the lists in util must live as long as the program. The order
// of the add calls is the order of lookup: an extension present in two lists would take the class
// of the earlier one.
const std::vector<SupportedExtension>& supported_thumbnail_extensions() {
    using enum ThumbnailClass;
    static const std::vector<SupportedExtension> table = [] {
        std::vector<SupportedExtension> rows;
        // The parameter is generic so that lists of different types or lengths can be passed to
        // the same lambda.
        const auto add = [&rows](const auto& extensions, ThumbnailClass thumbnail_class) {
            for (const std::string_view extension : extensions) {
                rows.push_back({extension, thumbnail_class});
            }
        };
        add(util::COMMON_IMAGE_EXTENSIONS, common_image);
        add(util::TIFF_EXTENSIONS, tiff_image);
        add(util::RAW_PHOTO_EXTENSIONS, raw_photo);
        add(util::VIDEO_EXTENSIONS, video);
        add(util::RENDERED_DOCUMENT_EXTENSIONS, document);
        return rows;
    }();
    return table;
}

// Changes only the bytes A to Z, whatever the locale. Bytes of multi-byte UTF-8 characters lie
// outside that range and pass through unchanged, so the length stays the same.
std::string ascii_lowercase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// Lowers its own copy, so callers may pass either case; the entry functions pass text that is
// already lowered, which does no harm. The search is linear and stops at the first match.
std::optional<ThumbnailClass> thumbnail_class_for_extension(std::string_view extension) {
    std::string lower = ascii_lowercase(extension);
    for (const SupportedExtension& entry : supported_thumbnail_extensions()) {
        if (entry.extension == lower) return entry.thumbnail_class;
    }
    return std::nullopt;
}

// Works on the native text through views and copies only the final extension. For "/a/b.JPG/" the
// trailing slash is dropped, the name is "b.JPG", its last dot is at 1 and the answer is "JPG".
// "a.tar.gz" gives "gz".
std::optional<std::string> file_extension(const std::filesystem::path& path) {
    std::string_view text = path.native();
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    std::size_t slash = text.rfind('/');
    std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    std::size_t dot = name.rfind('.');
    // A dot at position 0 marks a hidden name such as ".profile", not an extension.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    std::string_view extension = name.substr(dot + 1);
    if (!scanner::is_valid_utf8(extension)) return std::nullopt;
    return std::string(extension);
}

// Tests every component, the file name included, so both "Clip.PRV/x.jpg" and a file called
// "x.prv" match.
bool is_adobe_preview_cache_path(const std::filesystem::path& path) {
    for (const std::filesystem::path& component : path) {
        std::string lower = ascii_lowercase(component.native());
        if (lower.size() >= 4 && lower.ends_with(".prv")) return true;
    }
    return false;
}

// The format comes from the bytes, so a file with a misleading extension can still decode. No size
// limit is applied here: the image plans check it before they call, and any new caller must do the
// same. Each failing step returns at once with its own prefix.
util::Result<EncodedThumbnail> full_decode_thumbnail(const std::filesystem::path& path,
                                                     std::uint32_t dimension) {
    auto bytes = platform::read_image_file(path);
    if (!bytes) return util::fail("Could not open image for thumbnail: " + bytes.error());
    auto format = platform::detect_image_format(*bytes);
    if (!format) return util::fail("Could not detect image format: " + format.error());
    auto image = platform::decode_image_bytes(*bytes, *format);
    if (!image) return util::fail("Could not decode image thumbnail: " + image.error());
    return encode_thumbnail_image_with_quality(std::move(*image), dimension, THUMBNAIL_QUALITY);
}

// Fills every entry of the table; calling an entry left empty would throw std::bad_function_call,
// so a new member of ThumbnailSources needs an assignment here.
ThumbnailSources thumbnail_sources_with_helper(const std::filesystem::path& quicklook_helper) {
    ThumbnailSources sources;
    sources.imageio = imageio_thumbnail_for_path_with_quality;
    // The helper path is captured by value because the table can outlive the argument.
    sources.quicklook = [quicklook_helper](const std::filesystem::path& path, std::uint64_t timeout,
                                           std::uint32_t dimension, bool pass_through) {
        return quicklook_thumbnail_for_path_with_timeout(path, timeout, dimension, pass_through,
                                                         quicklook_helper);
    };
    sources.full_decode = full_decode_thumbnail;
    sources.ffmpeg = ffmpeg_path;
    sources.video_frame = ffmpeg_thumbnail_for_video;
    sources.raw_metadata_preview = embedded_raw_thumbnail_from_tiff_metadata;
    sources.read_whole_file = platform::read_image_file;
    sources.first_raw_jpeg = first_decodable_embedded_jpeg;
    sources.best_raw_jpeg = decode_best_embedded_jpeg;
    return sources;
}

// The helper path is looked up once, on first use. The returned reference stays valid until the
// program ends, which lets it serve as a default argument.
const ThumbnailSources& default_thumbnail_sources() {
    static const ThumbnailSources sources = thumbnail_sources_with_helper(quicklook_helper_path());
    return sources;
}

// A missing extension, an unsupported one and a non-video file in a preview-cache folder all give
// an empty answer, not an error, and no source is called for them.
ThumbnailAnswer thumbnail_bytes_for_path_with_dimension(const std::filesystem::path& path,
                                                        const std::optional<std::string>& extension,
                                                        std::uint64_t source_size,
                                                        std::uint32_t dimension,
                                                        const ThumbnailSources& sources) {
    if (!extension) return std::optional<EncodedThumbnail>();
    std::string lower = ascii_lowercase(*extension);
    auto thumbnail_class = thumbnail_class_for_extension(lower);
    if (!thumbnail_class) return std::optional<EncodedThumbnail>();
    // Videos pass this test because their plan tells the frame source whether the path lies in
    // such a folder.
    if (*thumbnail_class != ThumbnailClass::video && is_adobe_preview_cache_path(path)) {
        return std::optional<EncodedThumbnail>();
    }
    switch (*thumbnail_class) {
        case ThumbnailClass::common_image:
            return common_image_plan(path, source_size, dimension, sources);
        case ThumbnailClass::tiff_image:
            return tiff_image_plan(path, source_size, dimension, sources);
        case ThumbnailClass::raw_photo:
            return raw_photo_plan(path, dimension, sources);
        case ThumbnailClass::video:
            return video_plan(path, lower, dimension, sources);
        case ThumbnailClass::document:
            // Documents have Quick Look as their only source, and are the only class to ask for
            // pass-through.
            return answer(sources.quicklook(path, QUICKLOOK_TIMEOUT_SECONDS, dimension, true));
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return std::optional<EncodedThumbnail>();
}

// Only RAW photos have a plan of their own here; the other classes reuse their thumbnail plan at
// 1800 instead of 640. The same early tests are repeated because the RAW branch does not go
// through the thumbnail function.
ThumbnailAnswer preview_bytes_for_path_with_dimension(const std::filesystem::path& path,
                                                      std::optional<std::string_view> extension,
                                                      std::uint64_t source_size,
                                                      const ThumbnailSources& sources) {
    if (!extension) return std::optional<EncodedThumbnail>();
    std::string lower = ascii_lowercase(*extension);
    auto thumbnail_class = thumbnail_class_for_extension(lower);
    if (!thumbnail_class) return std::optional<EncodedThumbnail>();
    if (*thumbnail_class != ThumbnailClass::video && is_adobe_preview_cache_path(path)) {
        return std::optional<EncodedThumbnail>();
    }
    if (*thumbnail_class != ThumbnailClass::raw_photo) {
        return thumbnail_bytes_for_path_with_dimension(path, lower, source_size, PREVIEW_DIMENSION,
                                                       sources);
    }
    // The failures of the first two sources are dropped. The image service reads a TIFF-based
    // RAW file's first directory, which there is the stored thumbnail of a few hundred pixels:
    // such a file goes on to the larger images it holds.
    if (!file_first_tiff_directory_is_reduced(path)) {
        auto imageio = sources.imageio(path, PREVIEW_DIMENSION, THUMBNAIL_QUALITY);
        if (imageio) return answer(std::move(imageio));
    }
    auto quicklook = sources.quicklook(path, QUICKLOOK_TIMEOUT_SECONDS, PREVIEW_DIMENSION, false);
    if (quicklook) return answer(std::move(quicklook));
    // Reading the whole file is left until last. From here on only this source's failure is
    // reported.
    auto bytes = sources.read_whole_file(path);
    if (!bytes) return util::fail("Could not read RAW preview: " + bytes.error());
    // Takes the best embedded JPEG, where the thumbnail scan settles for the first that decodes,
    // because a small one would not fill the larger preview.
    auto image = sources.best_raw_jpeg(*bytes);
    if (!image) {
        return util::fail(std::string("Could not decode a larger embedded RAW JPEG preview."));
    }
    return answer(encode_thumbnail_image_with_quality(std::move(*image), PREVIEW_DIMENSION,
                                                      THUMBNAIL_QUALITY));
}

}  // namespace thumbnails
