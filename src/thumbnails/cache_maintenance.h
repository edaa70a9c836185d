// Maintenance of recorded cache files: clearing one scan's thumbnails (rows first, then the files
// no row references any more) and compacting a scan's large primary thumbnails in place by
// re-encoding them at falling JPEG qualities until one fits under the size threshold.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "thumbnails/encoded_thumbnail.h"
#include "util/result.h"

namespace thumbnails {

inline constexpr std::uint64_t COMPACTION_THRESHOLD_BYTES = 153'600;
inline constexpr std::array<std::uint8_t, 4> COMPACTION_QUALITIES = {72, 64, 56, 48};
inline constexpr std::uint32_t COMPACTION_DIMENSION = 640;
inline constexpr std::uint64_t COMPACTION_PROGRESS_EVERY = 500;

struct LocalThumbnailCompactionSummary {
    std::uint64_t total = 0;
    std::uint64_t compacted = 0;
    std::uint64_t skipped = 0;
    std::uint64_t failed = 0;
    std::uint64_t before_bytes = 0;
    std::uint64_t after_bytes = 0;

    bool operator==(const LocalThumbnailCompactionSummary&) const = default;
};

// {"total","compacted","skipped","failed","beforeBytes","afterBytes"} in this order.
void write_json(std::string& out, const LocalThumbnailCompactionSummary& value);

// Re-encodes one cache file at 640 pixels and the given JPEG quality.
using CompactionEncoder =
    std::function<util::Result<EncodedThumbnail>(const std::filesystem::path&, std::uint8_t)>;

// The image service first; when it fails, the file decoded whole and the general encoder.
util::Result<EncodedThumbnail> compaction_encode(const std::filesystem::path& cache_path,
                                                 std::uint8_t quality);

// The command clear_local_thumbnails: under the batch guard of the scan's root (busy: the
// batch's own message), collect the scan's cache paths and the copies made from them, delete
// its rows, then the files and copies whose file no row references any more. The progress row
// and the scan stay.
util::Status clear_local_thumbnails_blocking(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& scan_id);

// The command compact_local_thumbnails_for_scan. Fails only for the first catalogue read; each
// row's failure is counted and written to standard error.
util::Result<LocalThumbnailCompactionSummary> compact_local_thumbnails_for_scan_blocking(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& scan_id,
    const CompactionEncoder& encode = compaction_encode);

}  // namespace thumbnails
