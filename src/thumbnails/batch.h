// The per-scan thumbnail batch: the candidates of one scan in priority order, handed to 1 to 4
// worker threads of the batch's own that run the per-entry cache step, with progress and
// failures reported as they happen and a summary of the counts at the end. At most one batch
// runs per root folder; "background" batches leave the user room while the interface is busy.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"
#include "scanner/scan_records.h"
#include "thumbnails/progress_reporting.h"
#include "thumbnails/root_guard.h"
#include "thumbnails/thumbnail_sources.h"
#include "util/result.h"

namespace thumbnails {

inline constexpr std::string_view THUMBNAIL_ROOT_BUSY =
    "Thumbnail generation is already running for this drive.";
inline constexpr std::string_view LOCAL_SCAN_NOT_FOUND = "Local scan was not found.";
inline constexpr std::string_view THUMBNAIL_BATCH_STOPPED =
    "Thumbnail generation stopped: the application is quitting.";

enum class ThumbnailResourceMode { Background, Complete };

// From the argument: absent (or null) is Background; the text is one of the two choices.
ThumbnailResourceMode thumbnail_resource_mode(const std::optional<std::string>& text);
std::string_view resource_mode_name(ThumbnailResourceMode mode);  // "Background", "Complete"

struct LocalThumbnailBatchSummary {
    std::uint64_t total_candidates = 0;
    std::uint64_t cached = 0;
    std::uint64_t generated = 0;
    std::uint64_t skipped = 0;
    std::uint64_t failed = 0;

    bool operator==(const LocalThumbnailBatchSummary&) const = default;
};
void write_json(std::string& out, const LocalThumbnailBatchSummary& value);

// `lower_extension` already lower-cased.
bool is_thumbnail_candidate_for_path(std::string_view relative_path,
                                     std::string_view lower_extension);
bool is_thumbnail_candidate(const scanner::ScanEntry& entry);
int thumbnail_candidate_priority(const scanner::ScanEntry& entry);  // 0, 1 or 2
// The candidates among `entries`, stably by priority, then relativePath byte by byte.
std::vector<scanner::ScanEntry> thumbnail_candidates_in_order(
    std::vector<scanner::ScanEntry> entries);

// The mode's cap (3 or 4), never more than the processors or the candidates.
std::size_t thumbnail_worker_count(ThumbnailResourceMode mode, std::size_t processors,
                                   std::size_t candidates);
// The CPUs this process may run on; 2 when that cannot be had.
using platform::available_processor_count;

// The root made canonical, or as given when that fails, as text (invalid UTF-8 replaced).
std::string active_thumbnail_root_key(const std::string& root_path);

// Holds one key in the process-wide set of roots with a running batch, until destroyed.
class ActiveThumbnailRootGuard {
  public:
    // The guard, or THUMBNAIL_ROOT_BUSY when the key is already held.
    static util::Result<ActiveThumbnailRootGuard> claim(std::string key);

    ActiveThumbnailRootGuard(ActiveThumbnailRootGuard&& other) noexcept;
    ActiveThumbnailRootGuard& operator=(ActiveThumbnailRootGuard&&) = delete;
    ActiveThumbnailRootGuard(const ActiveThumbnailRootGuard&) = delete;
    ~ActiveThumbnailRootGuard();

  private:
    explicit ActiveThumbnailRootGuard(std::string key) : key_(std::move(key)) {}
    std::optional<std::string> key_;
};

struct ThumbnailBatchOptions {
    std::size_t processors = available_processor_count();
    ThumbnailSources sources = default_thumbnail_sources();
};

// The application's ending: running batches stop at their next item and new ones stop before
// their first (THUMBNAIL_WORK_STOPPED).
void stop_thumbnail_batches();
// Waits until no batch holds a root, or until `deadline`; true when none does.
bool wait_for_thumbnail_batches(std::chrono::steady_clock::time_point deadline);

// The batch; blocks until every candidate has been handled.
util::Result<LocalThumbnailBatchSummary> generate_local_thumbnails_blocking(
    const util::Result<std::filesystem::path>& app_data_dir, const ThumbnailReporter& reporter,
    const std::string& scan_id, const std::string& root_path,
    std::vector<scanner::ScanEntry> entries, ThumbnailResourceMode mode,
    const ThumbnailBatchOptions& options = {});

// The catalogue's files of a saved scan with a supported extension, by relative path.
util::Result<std::vector<scanner::ScanEntry>> saved_scan_thumbnail_candidates(
    const std::filesystem::path& app_data_dir, const std::string& scan_id);

// The blocking tasks of the two commands: "starting worker", then the batch; for a saved scan
// also "loading catalogue", the catalogue reads and "counting candidates".
util::Result<LocalThumbnailBatchSummary> run_local_thumbnails_task(
    const util::Result<std::filesystem::path>& app_data_dir, const ThumbnailReporter& reporter,
    const std::string& scan_id, const std::string& root_path,
    std::vector<scanner::ScanEntry> entries, ThumbnailResourceMode mode,
    const ThumbnailBatchOptions& options = {});
util::Result<LocalThumbnailBatchSummary> run_local_thumbnails_for_scan_task(
    const util::Result<std::filesystem::path>& app_data_dir, const ThumbnailReporter& reporter,
    const std::string& scan_id, ThumbnailResourceMode mode,
    const ThumbnailBatchOptions& options = {});

}  // namespace thumbnails
