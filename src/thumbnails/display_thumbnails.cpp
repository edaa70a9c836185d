// On demand the copy is first made by the image service from the primary file at quality 78,
// falling back to a full decode and the display encoder (quality 68); warming always decodes the
// bytes in memory. Either way the warmed name is the one `display_thumbnail_from_record`
// computes later, because both key on the primary path and the recorded source size and time.
#include "thumbnails/display_thumbnails.h"

#include "catalogue/connection.h"
#include "platform/image_io.h"
#include "scanner/scan_paths.h"
#include "thumbnails/image_encoding.h"
#include "thumbnails/thumbnail_sources.h"
#include "util/base64.h"

namespace thumbnails {
namespace {

// Serves and pre-fills a disk cache of small JPEG copies of primary thumbnails. The two batch
// commands send rows through display_batch to display_thumbnail_from_record, which looks for the
// cache file, makes it from the primary when absent and writes it before answering. Warming starts
// from the primary's bytes instead and does nothing once the file exists. Both routes build the
// file name in display_path_for, so a change to the name made outside it would leave warmed files
// unfound.
inline constexpr std::string_view DISPLAY_FOLDER_FAILED =
    "Could not create display thumbnail cache folder ";
inline constexpr std::string_view DISPLAY_WRITE_FAILED =
    "Could not write display thumbnail cache file ";

// Rebuilds from a catalogue row the scan entry that the path function takes as input, with the
// recorded time and size rather than those of a file on disk.
scanner::ScanEntry entry_of_row(const catalogue::LocalThumbnailRecord& row) {
    scanner::ScanEntry entry;
    std::string name = std::filesystem::path(row.relative_path).filename().string();
    // A path such as "a/b.jpg" gives "b.jpg"; one ending in a slash, such as "a/", has an empty
    // file name, so the whole relative path stands in.
    const std::string file_name = name.empty() ? row.relative_path : scanner::display_path(name);
    entry.set_texts({file_name,
                     row.relative_path,
                     file_extension(std::filesystem::path(row.relative_path)),
                     row.source_modified_at,
                     {},
                     {}});
    entry.size_bytes = static_cast<std::uint64_t>(row.source_size_bytes);
    return entry;
}

// The folder arrives as a Result and is passed on unopened, so an error in it is left to the
// called function. Dimension and kind are fixed here, so callers agree on the name when they agree
// on the primary's path text, the entry and the source size.
util::Result<std::filesystem::path> display_path_for(
    const util::Result<std::filesystem::path>& app_data_dir,
    const std::filesystem::path& primary_cache_path, const scanner::ScanEntry& entry,
    std::uint64_t source_size) {
    return local_thumbnail_cache_path_with_dimension(app_data_dir, primary_cache_path.string(),
                                                     entry, source_size, DISPLAY_THUMBNAIL_SIZE,
                                                     DISPLAY_THUMBNAIL_KIND);
}

util::Result<EncodedThumbnail> make_display_copy(const std::filesystem::path& primary) {
    auto made = imageio_thumbnail_for_path_with_quality(primary, DISPLAY_THUMBNAIL_SIZE,
                                                        DISPLAY_IMAGEIO_QUALITY);
    // The image service's error is dropped here; if the second route fails too, only that route's
    // error reaches the caller.
    if (made) return made;
    auto bytes = platform::read_image_file(primary);
    if (!bytes) {
        return util::fail("Could not read local display thumbnail source " + primary.string() +
                          ": " + bytes.error());
    }
    auto image = platform::decode_image_bytes(*bytes);
    if (!image) return util::fail("Could not decode local display thumbnail: " + image.error());
    return encode_display_thumbnail(std::move(*image));
}

util::Result<std::vector<ScanThumbnailBatchItem>> display_batch(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& scan_id,
    const std::vector<std::string>& relative_paths, bool repair) {
    return thumbnails_of_rows(
        app_data_dir, scan_id, relative_paths,
        [&](const catalogue::LocalThumbnailRecord& row)
            -> util::Result<std::optional<ScanThumbnail>> {
            // Rows that are not ready, or that have no cache path, answer none rather than an
            // error, so one such row does not end the batch, even in repair mode.
            if (row.status != catalogue::THUMBNAIL_STATUS_READY || row.cache_path.empty()) {
                return std::optional<ScanThumbnail>();
            }
            auto thumbnail = display_thumbnail_from_record(app_data_dir, row);
            // The test asks whether the Result is a success, and a success may hold none. A
            // missing primary therefore answers none in repair mode too; only an error leads on to
            // the primary.
            if (thumbnail || !repair) return thumbnail;
            return thumbnail_from_cache_path(row.cache_path, row.content_type, row.orientation);
        });
}

}  // namespace

util::Result<std::filesystem::path> display_thumbnail_cache_path(
    const util::Result<std::filesystem::path>& app_data_dir,
    const catalogue::LocalThumbnailRecord& row) {
    scanner::ScanEntry entry = entry_of_row(row);
    return display_path_for(app_data_dir, row.cache_path, entry, entry.size_bytes);
}

util::Result<std::optional<ScanThumbnail>> display_thumbnail_from_record(
    const util::Result<std::filesystem::path>& app_data_dir,
    const catalogue::LocalThumbnailRecord& row) {
    std::filesystem::path primary(row.cache_path);
    // Tested before the cache lookup, so an existing display copy is not served once its primary
    // has gone.
    if (!is_existing_regular_file(primary)) return std::optional<ScanThumbnail>();
    auto display = display_thumbnail_cache_path(app_data_dir, row);
    if (!display) return std::move(display).take_error();
    auto cached =
        thumbnail_from_cache_path(*display, std::string(JPEG_CONTENT_TYPE), row.orientation);
    // Returns on an error or on a hit. Only a successful lookup that holds none goes on to make
    // the copy.
    if (!cached || *cached) return cached;

    auto made = make_display_copy(primary);
    if (!made) return std::move(made).take_error();
    // A failed write fails the whole call although the image is already made; in repair mode
    // display_batch then answers with the primary.
    if (auto status =
            write_cache_file(*display, made->bytes, DISPLAY_FOLDER_FAILED, DISPLAY_WRITE_FAILED);
        !status) {
        return std::move(status).take_error();
    }
    // Answers from the bytes in memory without reading the new file back. The size is that of the
    // JPEG before base64: 9000 bytes are reported as 9000, though their text has 12000 characters.
    return std::optional<ScanThumbnail>(ScanThumbnail{
        made->content_type, util::base64_encode(made->bytes), made->bytes.size(), row.orientation});
}

util::Status warm_display_thumbnail_cache_from_primary(
    const util::Result<std::filesystem::path>& app_data_dir,
    const std::filesystem::path& primary_cache_path, const scanner::ScanEntry& entry,
    std::uint64_t source_size, std::string_view primary_bytes) {
    auto display = display_path_for(app_data_dir, primary_cache_path, entry, source_size);
    if (!display) return std::move(display).take_error();
    // An existing copy is kept as it is. The recorded source size and time are part of the name,
    // so a changed source leads to another file instead of an overwrite.
    if (is_existing_regular_file(*display)) return {};
    auto image = platform::decode_image_bytes(primary_bytes);
    if (!image) {
        return util::fail("Could not decode generated thumbnail for display cache: " +
                          image.error());
    }
    auto encoded = encode_display_thumbnail(std::move(*image));
    if (!encoded) return std::move(encoded).take_error();
    return write_cache_file(*display, encoded->bytes, DISPLAY_FOLDER_FAILED, DISPLAY_WRITE_FAILED);
}

util::Result<std::vector<ScanThumbnailBatchItem>> get_local_display_thumbnails_blocking(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& scan_id,
    const std::vector<std::string>& relative_paths) {
    return display_batch(app_data_dir, scan_id, relative_paths, false);
}

util::Result<std::vector<ScanThumbnailBatchItem>> repair_local_display_thumbnails_blocking(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& scan_id,
    const std::vector<std::string>& relative_paths) {
    return display_batch(app_data_dir, scan_id, relative_paths, true);
}

}  // namespace thumbnails
