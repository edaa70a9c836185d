/*
 * Turns recorded primary thumbnails into small JPEG copies for the cloud, and stores thumbnails
 * that come back from it. The single, list and upload lookups each find catalogue rows, drop those
 * that are not eligible and hand the rest to cloud_thumbnail_from_record, which answers from an
 * earlier copy or makes and caches one. The upload lookup can first have missing primaries
 * generated. Received data takes the other direction: it is checked against the scan entry,
 * written to the cache and then recorded as the entry's row. The catalogue and the cache folder
 * are the state these paths share.
 */
#include "thumbnails/cloud_thumbnails.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#include "catalogue/connection.h"
#include "platform/image_io.h"
#include "thumbnails/cached_thumbnail.h"
#include "thumbnails/image_encoding.h"
#include "util/base64.h"
#include "util/optional_text.h"
#include "util/os_error.h"

namespace thumbnails {

namespace {

constexpr std::string_view CLOUD_FOLDER_FAILED = "Could not create cloud thumbnail cache folder ";
constexpr std::string_view CLOUD_WRITE_FAILED = "Could not write cloud thumbnail cache file ";
constexpr std::uint8_t CANVAS_GREY = 5;

// `failed` has to end with a space, as the path follows it directly. An empty file gives an empty
// string and no error: inserting nothing sets the fail bit on `bytes`, while only `in` is tested.
util::Result<std::string> read_whole(const std::string& path, std::string_view failed) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return util::fail(std::string(failed) + path + ": " + util::os_error_text(errno));
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) {
        return util::fail(std::string(failed) + path + ": " + util::os_error_text(errno));
    }
    return bytes.str();
}

// The size limit is inclusive: a JPEG of 87,040 bytes (85 KiB) is reused as it is, one of 87,041
// is encoded again.
bool reusable(const catalogue::LocalThumbnailRecord& row, std::uint64_t size) {
    return ascii_lowercase(row.content_type) == JPEG_CONTENT_TYPE && size <= CLOUD_REUSE_MAX_BYTES;
}

// Carries just the two texts a row can supply for naming a cache file; the other fields keep their
// defaults, so this entry is no substitute for a scanned one.
scanner::ScanEntry key_entry(const std::string& relative_path,
                             const std::optional<std::string>& modified_at) {
    scanner::ScanEntry entry;
    entry.set_relative_path(relative_path);
    entry.set_modified_at(modified_at);
    return entry;
}

// The in-process fallback: scaled to fit 420 × 420 and centred on a dark square.
util::Result<std::string> letterboxed(const std::string& bytes) {
    auto decoded = platform::decode_image_bytes(bytes);
    if (!decoded) {
        return util::fail("Could not decode thumbnail for cloud sync: " + decoded.error());
    }
    const std::string encode_failed = "Could not encode cloud thumbnail: ";
    const BoxSize size = fit_in_box(decoded->width(), decoded->height(), CLOUD_THUMBNAIL_DIMENSION);
    auto scaled = platform::resize_lanczos3(*decoded, size.width, size.height);
    if (!scaled) return util::fail(encode_failed + scaled.error());
    // The offsets are halves of the free space, so the scaled size must not exceed 420 on either
    // side. For a picture of 420 × 315 they are 0 and (420 - 315) / 2 = 52, which leaves 52 rows
    // above and 53 below.
    auto canvas = platform::place_on_canvas(
        *scaled, CLOUD_THUMBNAIL_DIMENSION, CLOUD_THUMBNAIL_DIMENSION,
        (CLOUD_THUMBNAIL_DIMENSION - size.width) / 2, (CLOUD_THUMBNAIL_DIMENSION - size.height) / 2,
        CANVAS_GREY, CANVAS_GREY, CANVAS_GREY);
    if (!canvas) return util::fail(encode_failed + canvas.error());
    auto jpeg = platform::encode_jpeg(*canvas, CLOUD_THUMBNAIL_QUALITY);
    if (!jpeg) return util::fail(encode_failed + jpeg.error());
    return std::move(*jpeg);
}

// The size reported is that of the raw bytes, not of the base64 text: 3 bytes are sent as 4
// characters but counted as 3.
ScanThumbnail jpeg_reply(const std::string& bytes) {
    return ScanThumbnail{std::string(JPEG_CONTENT_TYPE), util::base64_encode(bytes), bytes.size(),
                         std::nullopt};
}

}  // namespace

// The callers here test this before cloud_thumbnail_from_record, which does not look at the status
// itself.
bool is_cloud_eligible(const catalogue::LocalThumbnailRecord& row) {
    return row.status == catalogue::THUMBNAIL_STATUS_READY && !row.cache_path.empty();
}

// The primary's own cache path goes where generation passes the root path, and size and time come
// from the row. The result therefore depends on the row alone, and the source file need not be
// present.
util::Result<std::filesystem::path> cloud_thumbnail_cache_path(
    const util::Result<std::filesystem::path>& app_data_dir,
    const catalogue::LocalThumbnailRecord& row) {
    return local_thumbnail_cache_path_with_dimension(
        app_data_dir, row.cache_path, key_entry(row.relative_path, row.source_modified_at),
        static_cast<std::uint64_t>(row.source_size_bytes), CLOUD_THUMBNAIL_DIMENSION,
        CLOUD_THUMBNAIL_KIND);
}

util::Result<std::optional<ScanThumbnail>> cloud_thumbnail_from_record(
    const util::Result<std::filesystem::path>& app_data_dir,
    const catalogue::LocalThumbnailRecord& row, const ThumbnailSources& sources) {
    // Comes before the lookup of the cloud copy, so once the primary is gone the answer is none
    // even if a copy made earlier still exists.
    if (!is_existing_regular_file(row.cache_path)) return std::optional<ScanThumbnail>();
    auto cloud_path = cloud_thumbnail_cache_path(app_data_dir, row);
    if (!cloud_path) return std::move(cloud_path).take_error();
    auto existing = thumbnail_from_cache_path(*cloud_path, std::string(JPEG_CONTENT_TYPE), {});
    // Returns a read error as well as a found copy; only a missing copy goes on to be made.
    if (!existing || *existing) return existing;

    struct stat info {};
    if (::stat(row.cache_path.c_str(), &info) != 0) {
        return util::fail("Could not read local thumbnail metadata for cloud sync " +
                          row.cache_path + ": " + util::os_error_text(errno));
    }
    std::string content;
    // Tries the cheapest way first. A small JPEG is copied unchanged, judged by the row's content
    // type and the file's present size on disk, so 60,000 bytes pass and 120,000 do not. Otherwise
    // the image service makes a 420-pixel version from the path, and if it gives nothing, the file
    // is read whole and processed below.
    if (reusable(row, static_cast<std::uint64_t>(info.st_size))) {
        auto bytes =
            read_whole(row.cache_path, "Could not read compact local thumbnail for cloud sync ");
        if (!bytes) return std::move(bytes).take_error();
        content = std::move(*bytes);
    } else if (auto imageio = sources.imageio(row.cache_path, CLOUD_THUMBNAIL_DIMENSION,
                                              CLOUD_THUMBNAIL_QUALITY)) {
        content = std::move(imageio->bytes);
    } else {
        auto bytes = read_whole(row.cache_path, "Could not read local thumbnail for cloud sync ");
        if (!bytes) return std::move(bytes).take_error();
        // Asked again with the number of bytes really read, since the file may have shrunk after
        // the `stat` call; it can then still be used without encoding.
        if (reusable(row, bytes->size())) {
            content = std::move(*bytes);
        } else {
            auto made = letterboxed(*bytes);
            if (!made) return std::move(made).take_error();
            content = std::move(*made);
        }
    }
    // A failed cache write fails the whole call, although the picture itself is ready in memory.
    if (auto written =
            write_cache_file(*cloud_path, content, CLOUD_FOLDER_FAILED, CLOUD_WRITE_FAILED);
        !written) {
        return std::move(written).take_error();
    }
    return std::optional<ScanThumbnail>(jpeg_reply(content));
}

util::Result<std::optional<ScanThumbnail>> get_cloud_thumbnail_blocking(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& scan_id,
    const std::string& relative_path, const ThumbnailSources& sources) {
    auto dir = catalogue::resolve_app_data_dir(app_data_dir);
    if (!dir) return std::move(dir).take_error();
    auto row = catalogue::thumbnail_record(*dir, scan_id, relative_path);
    if (!row) return std::move(row).take_error();
    // A missing row and an ineligible one both give none; this lookup does not generate a primary.
    if (!*row || !is_cloud_eligible(**row)) return std::optional<ScanThumbnail>();
    return cloud_thumbnail_from_record(app_data_dir, **row, sources);
}

util::Result<std::vector<ScanThumbnailBatchItem>> get_cloud_thumbnails_blocking(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& scan_id,
    const std::vector<std::string>& relative_paths, const ThumbnailSources& sources) {
    return thumbnails_of_rows(app_data_dir, scan_id, relative_paths,
                              [&](const catalogue::LocalThumbnailRecord& row)
                                  -> util::Result<std::optional<ScanThumbnail>> {
                                  // An ineligible row yields none instead of an error, because the
                                  // first error would end the whole list.
                                  if (!is_cloud_eligible(row))
                                      return std::optional<ScanThumbnail>();
                                  return cloud_thumbnail_from_record(app_data_dir, row, sources);
                              });
}

// Reads the rows of all entries in one query, indexes them by relative path and then walks the
// entries, so the items follow the order of the entries and not that of the catalogue.
util::Result<std::vector<ScanThumbnailBatchItem>> get_cloud_upload_thumbnails_blocking(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& scan_id,
    const std::string& root_path, const std::vector<scanner::ScanEntry>& entries,
    bool generate_missing, const ThumbnailSources& sources) {
    auto dir = catalogue::resolve_app_data_dir(app_data_dir);
    if (!dir) return std::move(dir).take_error();
    std::vector<std::string> paths;
    paths.reserve(entries.size());
    for (const auto& entry : entries) paths.emplace_back(entry.relative_path());
    auto rows = catalogue::thumbnail_records(*dir, scan_id, paths);
    if (!rows) return std::move(rows).take_error();
    std::map<std::string, catalogue::LocalThumbnailRecord> index;
    // `std::move` is only a cast here: the map's pair builds its key first, copying the path, and
    // only then moves the row. For a repeated path the first row is kept.
    for (auto& row : *rows) index.emplace(row.relative_path, std::move(row));
    std::error_code ec;
    // The overload with an error code makes an unreachable root count as "not a folder" instead of
    // throwing. The answer is taken once and holds for all entries.
    const bool making = generate_missing && std::filesystem::is_directory(root_path, ec);

    std::vector<ScanThumbnailBatchItem> items;
    for (const auto& entry : entries) {
        const std::string relative_path(entry.relative_path());
        auto found = index.find(relative_path);
        // Only entries without a row are generated. One that already has a failed or unsupported
        // row is not tried again here and is dropped by the eligibility test below.
        if (found == index.end() && making) {
            (void)generate_cached_thumbnail_for_entry(app_data_dir, scan_id, root_path, entry,
                                                      sources);
            // The outcome of generation is ignored, and the row read back decides: it may be
            // ready, carry a failure status or still be missing. Putting it in the index lets a
            // repeated entry find it without another run.
            auto made = catalogue::thumbnail_record(*dir, scan_id, relative_path);
            if (!made) return std::move(made).take_error();
            if (*made) found = index.emplace(relative_path, std::move(**made)).first;
        }
        if (found == index.end() || !is_cloud_eligible(found->second)) continue;
        auto thumbnail = cloud_thumbnail_from_record(app_data_dir, found->second, sources);
        if (!thumbnail) return std::move(thumbnail).take_error();
        // Entries whose primary file is gone are left out, so there can be fewer items than
        // entries; callers must match them by path, not by position.
        if (*thumbnail) items.push_back({found->second.relative_path, std::move(**thumbnail)});
    }
    return items;
}

util::Result<std::optional<ScanThumbnail>> cache_cloud_thumbnail_blocking(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& scan_id,
    const std::string& relative_path, const std::string& r2_key, const std::string& content_type,
    std::string_view data_base64) {
    auto dir = catalogue::resolve_app_data_dir(app_data_dir);
    if (!dir) return std::move(dir).take_error();
    auto entry = catalogue::scan_entry(*dir, scan_id, relative_path);
    if (!entry) return std::move(entry).take_error();
    if (!*entry) return std::optional<ScanThumbnail>();
    // Checked before decoding and writing, so data fetched under a different key is never stored
    // as this entry's thumbnail.
    if ((*entry)->thumbnail_r2_key() != r2_key) {
        return util::fail(std::string(CLOUD_KEY_MISMATCH));
    }
    auto bytes = util::base64_decode(data_base64);
    if (!bytes) return util::fail(std::string(CLOUD_DECODE_DATA_FAILED) + bytes.error());
    // The limit applies to the decoded bytes and is inclusive: exactly 2,097,152 bytes pass, which
    // is 2,796,204 characters of padded base64.
    if (bytes->empty() || bytes->size() > RECEIVED_THUMBNAIL_MAX_BYTES) {
        return util::fail(std::string(CLOUD_DOWNLOAD_SIZE));
    }
    // The key takes the place that the primary's cache path has in cloud_thumbnail_cache_path, as
    // a received thumbnail has no local primary to be named after.
    auto path = local_thumbnail_cache_path_with_dimension(
        app_data_dir, r2_key, **entry, (*entry)->size_bytes, CLOUD_THUMBNAIL_DIMENSION,
        CLOUD_THUMBNAIL_KIND);
    if (!path) return std::move(path).take_error();
    if (auto written = write_cache_file(*path, *bytes, CLOUD_FOLDER_FAILED, CLOUD_WRITE_FAILED);
        !written) {
        return std::move(written).take_error();
    }
    // Done after the file is written, so the row does not name a file that was never stored. Size
    // and time of the source come from the scan entry, the values
    // generate_cached_thumbnail_for_entry compares when it decides on reuse. From now on
    // cloud_thumbnail_from_record treats the received file as the entry's primary.
    auto recorded = catalogue::upsert_thumbnail_record(
        *dir, scan_id, relative_path, path->string(), content_type,
        static_cast<std::int64_t>(bytes->size()), static_cast<std::int64_t>((*entry)->size_bytes),
        util::owned_text((*entry)->modified_at()), std::nullopt);
    if (!recorded) return std::move(recorded).take_error();
    // Read back from the cache, so the answer shows what was stored, under the content type the
    // caller gave.
    return thumbnail_from_cache_path(*path, content_type, std::nullopt);
}

}  // namespace thumbnails
