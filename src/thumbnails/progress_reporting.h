// How a thumbnail batch reports: "local-thumbnail-progress" and "local-thumbnail-failure"
// events, one progress row per scan in the catalogue and lines on standard error. Item reports
// are thinned (events every 25th item, rows and lines every 100th, besides the first and the
// last); a failed item always sends its event. Nothing here fails: a lost event or row is
// ignored.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "scanner/scan_records.h"
#include "thumbnails/cached_thumbnail.h"
#include "util/result.h"

namespace thumbnails {

inline constexpr std::string_view LOCAL_THUMBNAIL_PROGRESS_EVENT = "local-thumbnail-progress";
inline constexpr std::string_view LOCAL_THUMBNAIL_FAILURE_EVENT = "local-thumbnail-failure";

// Sends one event to every web view (the lib layer passes the application's emit).
using ThumbnailEventSink = std::function<void(std::string_view event, std::string payload_json)>;

struct LocalThumbnailFailure {
    std::string scan_id;
    std::string relative_path;
    std::optional<std::string> extension;  // as the entry carries it
    std::string error;
    std::uint64_t elapsed_ms = 0;

    bool operator==(const LocalThumbnailFailure&) const = default;
};

struct ThumbnailCounts {
    std::uint64_t total_candidates = 0;
    std::uint64_t cached = 0;
    std::uint64_t generated = 0;
    std::uint64_t skipped = 0;
    std::uint64_t failed = 0;
};

struct LocalThumbnailProgress {
    std::string scan_id;
    std::string phase;
    ThumbnailCounts counts;
    std::uint64_t processed = 0;
    std::optional<std::string> current_path;
    std::optional<LocalThumbnailFailure> last_failure;
};

void write_json(std::string& out, const LocalThumbnailFailure& value);
void write_json(std::string& out, const LocalThumbnailProgress& value);

// What one write of the catalogue's progress row carries (it has no cached column).
struct ThumbnailProgressRow {
    std::string scan_id;
    std::string phase;
    std::uint64_t total_candidates = 0;
    std::uint64_t processed = 0;
    std::uint64_t generated = 0;
    std::uint64_t skipped = 0;
    std::uint64_t failed = 0;
    std::optional<std::string> current_path;
};

// The three channels; each may be called from several threads at once.
struct ThumbnailReporter {
    ThumbnailEventSink emit;
    std::function<void(const ThumbnailProgressRow&)> write_row;
    std::function<void(std::string_view line)> write_line;
};

// Rows through the catalogue of `app_data_dir` (none when the folder is unknown), lines to
// standard error.
ThumbnailReporter thumbnail_reporter(ThumbnailEventSink emit,
                                     const util::Result<std::filesystem::path>& app_data_dir);

// One line on standard error, written whole.
void write_diagnostic_line(std::string_view line);

// Seconds with one decimal, e.g. "2.0".
std::string seconds_with_one_decimal(std::chrono::nanoseconds elapsed);

// Whole milliseconds, rounded down.
std::uint64_t whole_milliseconds(std::chrono::nanoseconds elapsed);

void emit_thumbnail_phase(const ThumbnailReporter& reporter, const std::string& scan_id,
                          std::string_view phase);

void emit_thumbnail_progress(const ThumbnailReporter& reporter, const std::string& scan_id,
                             const ThumbnailCounts& counts, std::uint64_t processed,
                             const std::optional<std::string>& current_path, std::string_view phase,
                             const std::optional<LocalThumbnailFailure>& last_failure);

// The event "local-thumbnail-failure" with this record.
void emit_thumbnail_failure(const ThumbnailReporter& reporter,
                            const LocalThumbnailFailure& failure);

LocalThumbnailFailure thumbnail_failure_payload(const std::string& scan_id,
                                                const scanner::ScanEntry& entry,
                                                const std::string& message,
                                                std::chrono::nanoseconds elapsed);

struct ThumbnailExtensionTiming {
    std::uint64_t count = 0;
    std::uint64_t cached = 0;
    std::uint64_t generated = 0;
    std::uint64_t skipped = 0;
    std::uint64_t failed = 0;
    std::uint64_t total_ms = 0;
    std::uint64_t slowest_ms = 0;
    std::optional<std::string> slowest_path;
};

// Per-extension timing of one batch. The mutex is held only while one item is recorded or the
// report is written, and nothing that can throw runs under it.
class ThumbnailTimingTable {
  public:
    // The key: the extension lower-cased in ASCII, "(none)" when absent or empty.
    static std::string key_for(const scanner::ScanEntry& entry);

    // `outcome` none: the item failed.
    void record(const scanner::ScanEntry& entry, std::chrono::nanoseconds elapsed,
                std::optional<ThumbnailOutcome> outcome) noexcept;

    // Empties the table (a swap under the lock) and answers what it held.
    std::map<std::string, ThumbnailExtensionTiming> take_entries() noexcept;

    // Takes the entries and answers the timing lines of the 20 extensions with the largest
    // total time (then count).
    std::vector<std::string> take_report_lines(const std::string& scan_id);

  private:
    mutable std::mutex mutex_;
    std::map<std::string, ThumbnailExtensionTiming> entries_;
};

// Same as the table's method; kept under the name the batch uses.
void record_thumbnail_extension_timing(ThumbnailTimingTable& table, const scanner::ScanEntry& entry,
                                       std::chrono::nanoseconds elapsed,
                                       std::optional<ThumbnailOutcome> outcome) noexcept;

}  // namespace thumbnails
