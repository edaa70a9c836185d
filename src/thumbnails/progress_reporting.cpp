/*
 * Turns the state of a thumbnail batch into JSON events, catalogue rows and diagnostic lines, and
 * gathers timings per extension. A reporter carries three optional channels; the emit functions
 * decide which of them an item reaches, and small wrappers skip an empty channel and swallow what
 * a channel throws. The JSON text is written by hand through overloads of one writer, the progress
 * record nesting the failure record. Timings take a separate path: items are recorded under a
 * mutex while the batch runs, and the report then takes the whole table away and sorts and formats
 * it outside the lock.
 */
#include "thumbnails/progress_reporting.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include "catalogue/thumbnail_records.h"
#include "thumbnails/thumbnail_sources.h"
#include "util/json_text.h"
#include "util/optional_text.h"

namespace thumbnails {

namespace {

// The comma goes before each key but the first, so the first key of an object must pass true and
// no writer has to know which key is last.
void append_key(std::string& out, const char* key, bool first = false) {
    if (!first) out += ',';
    util::append_json_string(out, key);
    out += ':';
}

// An absent text is written as null, so the key stays in the object and a reader can count on it.
void append_optional_text(std::string& out, const std::optional<std::string>& text) {
    if (text) {
        util::append_json_string(out, *text);
    } else {
        out += "null";
    }
}

// Emits the record written by its own writer, so the payload is exactly the record's JSON.
template <class T>
void send(const ThumbnailReporter& reporter, std::string_view event, const T& record) {
    // Calling an empty std::function throws, so an unset channel is skipped first, which also
    // saves building the JSON. The text is built inside the try, so running out of memory there
    // loses only this event.
    if (!reporter.emit) return;
    try {
        std::string text;
        write_json(text, record);
        reporter.emit(event, std::move(text));
    } catch (...) {
        // A lost event is not a failure of the batch.
    }
}

void write_row(const ThumbnailReporter& reporter, ThumbnailProgressRow row) {
    if (!reporter.write_row) return;
    try {
        // An exception from the channel ends here; the batch goes on and a later report can write
        // a newer row.
        reporter.write_row(row);
    } catch (...) {
    }
}

void write_line(const ThumbnailReporter& reporter, std::string_view line) {
    if (!reporter.write_line) return;
    try {
        reporter.write_line(line);
    } catch (...) {
    }
}

}  // namespace

void write_json(std::string& out, const LocalThumbnailFailure& value) {
    out += '{';
    append_key(out, "scanId", true);
    util::append_json_string(out, value.scan_id);
    append_key(out, "relativePath");
    util::append_json_string(out, value.relative_path);
    append_key(out, "extension");
    append_optional_text(out, value.extension);
    append_key(out, "error");
    util::append_json_string(out, value.error);
    append_key(out, "elapsedMs");
    util::append_json_number(out, value.elapsed_ms);
    out += '}';
}

void write_json(std::string& out, const LocalThumbnailProgress& value) {
    out += '{';
    append_key(out, "scanId", true);
    util::append_json_string(out, value.scan_id);
    append_key(out, "phase");
    util::append_json_string(out, value.phase);
    append_key(out, "totalCandidates");
    // The counts sit in a struct in C++ but are written flat, beside "processed". A reader of the
    // event sees one level, with only "lastFailure" nested.
    util::append_json_number(out, value.counts.total_candidates);
    append_key(out, "processed");
    util::append_json_number(out, value.processed);
    append_key(out, "cached");
    util::append_json_number(out, value.counts.cached);
    append_key(out, "generated");
    util::append_json_number(out, value.counts.generated);
    append_key(out, "skipped");
    util::append_json_number(out, value.counts.skipped);
    append_key(out, "failed");
    util::append_json_number(out, value.counts.failed);
    append_key(out, "currentPath");
    append_optional_text(out, value.current_path);
    append_key(out, "lastFailure");
    if (value.last_failure) {
        // Picks the failure overload, so a failure inside a progress event has the same shape as
        // one sent by itself.
        write_json(out, *value.last_failure);
    } else {
        out += "null";
    }
    out += '}';
}

void write_diagnostic_line(std::string_view line) {
    // The newline joins the text before a single fwrite. Two writes would let another thread's
    // line land between the text and its line end.
    std::string whole(line);
    whole += '\n';
    std::fwrite(whole.data(), 1, whole.size(), stderr);
}

ThumbnailReporter thumbnail_reporter(ThumbnailEventSink emit,
                                     const util::Result<std::filesystem::path>& app_data_dir) {
    ThumbnailReporter reporter;
    reporter.emit = std::move(emit);
    // With the folder unknown write_row stays empty, and the row wrapper then skips it; events and
    // lines still go out.
    if (app_data_dir) {
        // The folder is copied into the closure, which outlives the argument. The result of the
        // write is dropped on purpose, so a failed row does not reach the batch.
        reporter.write_row = [dir = *app_data_dir](const ThumbnailProgressRow& row) {
            (void)catalogue::upsert_thumbnail_progress(
                dir, row.scan_id, row.phase, row.total_candidates, row.processed, row.generated,
                row.skipped, row.failed, row.current_path);
        };
    }
    reporter.write_line = write_diagnostic_line;
    return reporter;
}

std::string seconds_with_one_decimal(std::chrono::nanoseconds elapsed) {
    char text[64];
    // Rounded, not cut: 1,960 ms gives "2.0" and 40 ms gives "0.0". The longest nanosecond count
    // is about ten digits of seconds, so 64 characters are enough.
    std::snprintf(text, sizeof text, "%.1f", std::chrono::duration<double>(elapsed).count());
    return text;
}

std::uint64_t whole_milliseconds(std::chrono::nanoseconds elapsed) {
    // A negative duration cast to unsigned would become a huge number, so it counts as zero.
    // Otherwise 1,999,999 ns gives 1.
    if (elapsed.count() <= 0) return 0;
    return static_cast<std::uint64_t>(elapsed.count()) / 1'000'000;
}

void emit_thumbnail_phase(const ThumbnailReporter& reporter, const std::string& scan_id,
                          std::string_view phase) {
    // A phase change is not thinned: it goes to all three channels, with zero counts and no
    // current path in both the event and the row.
    write_line(reporter, "local thumbnail phase for " + scan_id + ": " + std::string(phase));
    LocalThumbnailProgress progress;
    progress.scan_id = scan_id;
    progress.phase = std::string(phase);
    send(reporter, LOCAL_THUMBNAIL_PROGRESS_EVENT, progress);
    write_row(reporter, ThumbnailProgressRow{scan_id, std::string(phase), 0, 0, 0, 0, 0, {}});
}

void emit_thumbnail_progress(const ThumbnailReporter& reporter, const std::string& scan_id,
                             const ThumbnailCounts& counts, std::uint64_t processed,
                             const std::optional<std::string>& current_path, std::string_view phase,
                             const std::optional<LocalThumbnailFailure>& last_failure) {
    const std::uint64_t total = counts.total_candidates;
    // With 130 candidates, items 0, 100 and 130 go to all channels, 25, 50, 75 and 125 send the
    // event alone, and 26 sends it only when a failure comes with it. An empty batch reports once
    // in full, as 0 is both its first and its last.
    const bool full = processed == 0 || processed == total || processed % 100 == 0;
    const bool event_only = !full && (processed % 25 == 0 || last_failure.has_value());
    if (!full && !event_only) return;
    if (full) {
        write_line(reporter, "local thumbnail progress for " + scan_id + ": " +
                                 std::to_string(processed) + "/" + std::to_string(total) +
                                 " cached=" + std::to_string(counts.cached) +
                                 " generated=" + std::to_string(counts.generated) +
                                 " failed=" + std::to_string(counts.failed));
    }
    send(reporter, LOCAL_THUMBNAIL_PROGRESS_EVENT,
         LocalThumbnailProgress{scan_id, std::string(phase), counts, processed, current_path,
                                last_failure});
    // The row is written after the event and only for full reports, which keeps catalogue writes
    // to about one in a hundred items.
    if (full) {
        write_row(reporter, ThumbnailProgressRow{scan_id, std::string(phase), total, processed,
                                                 counts.generated, counts.skipped, counts.failed,
                                                 current_path});
    }
}

void emit_thumbnail_failure(const ThumbnailReporter& reporter,
                            const LocalThumbnailFailure& failure) {
    send(reporter, LOCAL_THUMBNAIL_FAILURE_EVENT, failure);
}

LocalThumbnailFailure thumbnail_failure_payload(const std::string& scan_id,
                                                const scanner::ScanEntry& entry,
                                                const std::string& message,
                                                std::chrono::nanoseconds elapsed) {
    // Milliseconds are rounded down, so an item that failed in under one millisecond carries 0.
    return LocalThumbnailFailure{scan_id, std::string(entry.relative_path()),
                                 util::owned_text(entry.extension()), message,
                                 whole_milliseconds(elapsed)};
}

std::string ThumbnailTimingTable::key_for(const scanner::ScanEntry& entry) {
    if (!entry.extension() || entry.extension()->empty()) return "(none)";
    // "JPG" and "jpg" share one entry in the table.
    return ascii_lowercase(*entry.extension());
}

void ThumbnailTimingTable::record(const scanner::ScanEntry& entry, std::chrono::nanoseconds elapsed,
                                  std::optional<ThumbnailOutcome> outcome) noexcept {
    try {
        // Everything that allocates is made before the lock; under it only a node is linked
        // and values are swapped, so nothing there can throw.
        std::map<std::string, ThumbnailExtensionTiming> fresh;
        // A map of one element is built only to take its node out. Linking that ready node into
        // the shared map later needs no allocation.
        fresh.emplace(key_for(entry), ThumbnailExtensionTiming{});
        auto node = fresh.extract(fresh.begin());
        std::optional<std::string> path(entry.relative_path());
        const std::uint64_t ms = whole_milliseconds(elapsed);

        // Declared after the node and the path, so it is released before they are destroyed. An
        // unused node or a replaced path is then freed outside the lock.
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = entries_.find(node.key());
        // For a known extension the prepared node is simply not used; for a new one it is moved in
        // and starts with zero counts.
        if (found == entries_.end()) found = entries_.insert(std::move(node)).position;
        ThumbnailExtensionTiming& timing = found->second;
        ++timing.count;
        if (!outcome) {
            ++timing.failed;
        } else if (*outcome == ThumbnailOutcome::Cached) {
            ++timing.cached;
        } else if (*outcome == ThumbnailOutcome::Generated) {
            ++timing.generated;
        } else {
            ++timing.skipped;
        }
        // The sum stops at the largest value instead of wrapping. With 5 left below the maximum,
        // adding 10 finds 10 > 5 and stores the maximum.
        timing.total_ms = ms > std::numeric_limits<std::uint64_t>::max() - timing.total_ms
                              ? std::numeric_limits<std::uint64_t>::max()
                              : timing.total_ms + ms;
        // Strictly greater, so the first of equally slow items keeps its place. Items under one
        // millisecond never set a path, as the slowest time starts at 0.
        if (ms > timing.slowest_ms) {
            timing.slowest_ms = ms;
            timing.slowest_path.swap(path);
        }
    } catch (...) {
        // Out of memory before the lock: the item is left out of the table.
    }
}

std::map<std::string, ThumbnailExtensionTiming> ThumbnailTimingTable::take_entries() noexcept {
    std::map<std::string, ThumbnailExtensionTiming> taken;
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapping with an empty map is short whatever the size of the table, so recording threads
    // hardly wait. An item recorded afterwards starts a new table.
    taken.swap(entries_);
    return taken;
}

std::vector<std::string> ThumbnailTimingTable::take_report_lines(const std::string& scan_id) {
    auto taken = take_entries();
    // Copied into a vector because map entries cannot be reordered. The table is already empty
    // here, so a second call without new items answers no lines.
    std::vector<std::pair<std::string, ThumbnailExtensionTiming>> rows(taken.begin(), taken.end());
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        if (a.second.total_ms != b.second.total_ms) return a.second.total_ms > b.second.total_ms;
        return a.second.count > b.second.count;
    });
    if (rows.size() > 20) rows.resize(20);
    std::vector<std::string> lines;
    for (const auto& [key, t] : rows) {
        // Half the count is added first so the division rounds to the nearest: 10 ms over 4 items
        // gives (10 + 2) / 4 = 3, where plain division would give 2.
        const std::uint64_t average = t.count == 0 ? 0 : (t.total_ms + t.count / 2) / t.count;
        lines.push_back(
            "thumbnail timing for " + scan_id + ": ." + key + " count=" + std::to_string(t.count) +
            " cached=" + std::to_string(t.cached) + " generated=" + std::to_string(t.generated) +
            " skipped=" + std::to_string(t.skipped) + " failed=" + std::to_string(t.failed) +
            " total=" + seconds_with_one_decimal(std::chrono::milliseconds(t.total_ms)) +
            "s avg=" + std::to_string(average) +
            "ms slowest=" + seconds_with_one_decimal(std::chrono::milliseconds(t.slowest_ms)) +
            "s " + t.slowest_path.value_or(""));
    }
    return lines;
}

void record_thumbnail_extension_timing(ThumbnailTimingTable& table, const scanner::ScanEntry& entry,
                                       std::chrono::nanoseconds elapsed,
                                       std::optional<ThumbnailOutcome> outcome) noexcept {
    table.record(entry, elapsed, outcome);
}

}  // namespace thumbnails
