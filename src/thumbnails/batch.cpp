/*
 * Makes the thumbnails for one scan with a small pool of threads and reports progress after each
 * item. Entries are filtered and sorted first; the workers then draw indexes from one atomic
 * counter and add their outcomes to shared totals, which become the summary once all threads are
 * joined. A process-wide set of root keys admits one batch per root at a time, and the guard that
 * holds a key frees it when the batch returns. To end the work, set the stop flag first and then
 * wait for that set to become empty.
 */
#include "thumbnails/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "catalogue/connection.h"
#include "catalogue/thumbnail_records.h"
#include "thumbnails/cached_thumbnail.h"
#include "thumbnails/user_active.h"
#include "util/json_text.h"

namespace thumbnails {

namespace {

// Holds one key for each root with a batch in progress. `released` is signalled when a guard gives
// its key back, so a waiter must check `keys` again after waking.
struct ActiveRoots {
    std::mutex mutex;  // guards the keys
    std::set<std::string> keys;
    std::condition_variable released;
};

// A local static is built on first use, and the language makes that initialisation thread-safe.
ActiveRoots& active_roots() {
    static ActiveRoots roots;
    return roots;
}

// Writes the text as a JSON string and parses it back. The parser throws on ill-formed UTF-8, so
// this relies on append_json_string having replaced such bytes.
std::string lossy_utf8(const std::string& text) {
    std::string quoted;
    util::append_json_string(quoted, text);
    return nlohmann::json::parse(quoted).get<std::string>();
}

// Everything one batch's workers share. The candidates are all in place before any worker
// starts, so taking the next one is a single atomic step and no worker waits for a feeder.
struct BatchContext {
    // The references point at the caller's arguments and locals, so each worker must be joined
    // before those go out of scope.
    const util::Result<std::filesystem::path>& app_data_dir;
    const ThumbnailReporter& reporter;
    const std::string& scan_id;
    const std::string& root_path;
    const std::vector<scanner::ScanEntry>& candidates;
    ThumbnailResourceMode mode;
    const ThumbnailSources& sources;
    ThumbnailTimingTable timing{};
    // Runs past the number of candidates, since each worker learns that none are left by taking an
    // index too high. Do not use it as a count of work done.
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> processed{0};
    std::atomic<std::uint64_t> cached{0};
    std::atomic<std::uint64_t> generated{0};
    std::atomic<std::uint64_t> skipped{0};
    std::atomic<std::uint64_t> failed{0};

    // The counters are loaded one after another while other workers may be adding to them, so a
    // report made during the run can mix moments. The totals are exact after the join.
    ThumbnailCounts counts() const {
        return ThumbnailCounts{candidates.size(), cached.load(), generated.load(), skipped.load(),
                               failed.load()};
    }
};

// Relaxed order is enough because the flag guards no other data: a worker only has to notice it
// eventually.
bool stopped() {
    return THUMBNAIL_WORK_STOPPED.load(std::memory_order_relaxed);
}

// Looks again every 200 milliseconds. The stop flag is part of the condition, as otherwise a user
// who stays active would hold up the end of the batch.
void wait_while_user_active() {
    while (THUMBNAIL_USER_ACTIVE.load(std::memory_order_relaxed) && !stopped()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// Worker 0 never yields to the user, so a Background batch keeps moving at the pace of one thread
// while the user is active; the others pause before their next item. In Complete mode no worker
// pauses.
void run_worker(BatchContext& batch, std::size_t index) {
    const bool yields = index != 0 && batch.mode == ThumbnailResourceMode::Background;
    const std::string_view phase = index == 0 ? "processing" : "processing parallel";
    // Opening the catalogue takes about a millisecond that workers cannot spend in parallel,
    // most of what a cached item costs; one connection per worker serves all its row reads.
    // When it cannot be opened, each item opens its own and meets the same failure.
    std::optional<catalogue::Database> connection;
    if (auto dir = catalogue::resolve_app_data_dir(batch.app_data_dir)) {
        if (auto db = catalogue::open_catalogue(*dir)) connection.emplace(std::move(*db));
    }
    for (;;) {
        if (stopped()) return;
        // With 3 candidates and 2 workers the indexes 0, 1 and 2 are handed out once each, and 3
        // and 4 end the two workers.
        const std::size_t taken = batch.next.fetch_add(1);
        if (taken >= batch.candidates.size()) return;
        const scanner::ScanEntry& entry = batch.candidates[taken];
        const std::string relative_path(entry.relative_path());
        // The index has already been taken, so this item waits with its worker while the others
        // carry on with later ones. The wait also ends on a stop, hence the second check below.
        if (yields) wait_while_user_active();
        if (stopped()) return;

        const auto start = std::chrono::steady_clock::now();
        auto answer = generate_cached_thumbnail_for_entry(batch.app_data_dir, batch.scan_id,
                                                          batch.root_path, entry, batch.sources,
                                                          connection ? &*connection : nullptr);
        // The ending killed what made it: neither a failure of the file nor progress.
        if (!answer && stopped()) return;
        // Exactly one of the two is set for each item: the outcome feeds the timing table, and the
        // failure goes out both by itself and with the progress report.
        std::optional<ThumbnailOutcome> outcome;
        std::optional<LocalThumbnailFailure> failure;
        if (answer) {
            outcome = *answer;
            if (*outcome == ThumbnailOutcome::Cached) {
                ++batch.cached;
            } else if (*outcome == ThumbnailOutcome::Generated) {
                ++batch.generated;
            } else {
                ++batch.skipped;
            }
        } else {
            ++batch.failed;
            write_diagnostic_line("thumbnail failed for " + batch.scan_id + ": " + relative_path +
                                  " (" + answer.error() + ")");
            failure = thumbnail_failure_payload(batch.scan_id, entry, answer.error(),
                                                std::chrono::steady_clock::now() - start);
            emit_thumbnail_failure(batch.reporter, *failure);
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        record_thumbnail_extension_timing(batch.timing, entry, elapsed, outcome);
        // The cast drops the fraction, so 1.9 seconds counts as 1 and is not logged, while 2.0 is.
        if (std::chrono::duration_cast<std::chrono::seconds>(elapsed).count() >= 2) {
            write_diagnostic_line("slow thumbnail for " + batch.scan_id + ": " + relative_path +
                                  " took " + seconds_with_one_decimal(elapsed) + "s");
        }
        // The value of this worker's own increment is reported, so no two reports carry the same
        // number. Reports from different workers can still arrive out of order.
        const std::uint64_t processed = ++batch.processed;
        emit_thumbnail_progress(batch.reporter, batch.scan_id, batch.counts(), processed,
                                relative_path, phase, failure);
    }
}

}  // namespace

// Only the exact text "complete" selects Complete; a missing, differently cased or unknown value
// falls back to Background, the mode that yields to the user.
ThumbnailResourceMode thumbnail_resource_mode(const std::optional<std::string>& text) {
    return text && *text == "complete" ? ThumbnailResourceMode::Complete
                                       : ThumbnailResourceMode::Background;
}

std::string_view resource_mode_name(ThumbnailResourceMode mode) {
    return mode == ThumbnailResourceMode::Complete ? "Complete" : "Background";
}

// Appends to `out` without clearing it. The values are all numbers, so nothing needs escaping.
void write_json(std::string& out, const LocalThumbnailBatchSummary& value) {
    out += "{\"totalCandidates\":";
    util::append_json_number(out, value.total_candidates);
    out += ",\"cached\":";
    util::append_json_number(out, value.cached);
    out += ",\"generated\":";
    util::append_json_number(out, value.generated);
    out += ",\"skipped\":";
    util::append_json_number(out, value.skipped);
    out += ",\"failed\":";
    util::append_json_number(out, value.failed);
    out += '}';
}

bool is_thumbnail_candidate_for_path(std::string_view relative_path,
                                     std::string_view lower_extension) {
    const auto thumbnail_class = thumbnail_class_for_extension(lower_extension);
    if (!thumbnail_class) return false;
    if (!is_adobe_preview_cache_path(relative_path)) return true;
    // In an Adobe preview cache only the rendered videos are candidates.
    return *thumbnail_class == ThumbnailClass::video;
}

// The extension is optional, so its absence is ruled out before it is read.
bool is_thumbnail_candidate(const scanner::ScanEntry& entry) {
    if (entry.is_directory || !entry.extension()) return false;
    return is_thumbnail_candidate_for_path(entry.relative_path(),
                                           ascii_lowercase(*entry.extension()));
}

// Lower numbers are made first: raw photos and common images, then TIFF, then the rest. An
// extension without a class compares unequal to each of them and gets 2.
int thumbnail_candidate_priority(const scanner::ScanEntry& entry) {
    if (!entry.extension()) return 2;
    const auto thumbnail_class = thumbnail_class_for_extension(*entry.extension());
    if (thumbnail_class == ThumbnailClass::raw_photo ||
        thumbnail_class == ThumbnailClass::common_image) {
        return 0;
    }
    if (thumbnail_class == ThumbnailClass::tiff_image) return 1;
    return 2;
}

// Sorts pairs of priority and index rather than the entries, then moves each entry once into its
// final place. An image "b", a video "a" and an image "a" come out as image "a", image "b", video
// "a".
std::vector<scanner::ScanEntry> thumbnail_candidates_in_order(
    std::vector<scanner::ScanEntry> entries) {
    entries.erase(
        std::remove_if(entries.begin(), entries.end(),
                       [](const scanner::ScanEntry& e) { return !is_thumbnail_candidate(e); }),
        entries.end());
    std::vector<std::pair<int, std::size_t>> order;
    order.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        order.emplace_back(thumbnail_candidate_priority(entries[i]), i);
    }
    // Equal priority and path keep their input order, so the same entries give the same sequence
    // on each run.
    std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return entries[a.second].relative_path() < entries[b.second].relative_path();
    });
    std::vector<scanner::ScanEntry> sorted;
    sorted.reserve(entries.size());
    // Moving has to wait until the sort is over, because the comparison reads the paths out of
    // `entries`.
    for (const auto& [priority, index] : order) sorted.push_back(std::move(entries[index]));
    return sorted;
}

// Complete with 8 processors and 2 candidates gives 2 workers; Background with 8 and 100 gives 3.
// Zero processors would give no worker at all, so `processors` must be at least 1 for work to be
// done.
std::size_t thumbnail_worker_count(ThumbnailResourceMode mode, std::size_t processors,
                                   std::size_t candidates) {
    const std::size_t cap = mode == ThumbnailResourceMode::Complete ? 4 : 3;
    return std::min({cap, processors, candidates});
}

// The canonical path resolves links and dot segments, so two spellings of one folder share a key.
// When it cannot be resolved, the text as given is the key.
std::string active_thumbnail_root_key(const std::string& root_path) {
    std::error_code ec;
    auto canonical = std::filesystem::canonical(root_path, ec);
    return lossy_utf8(ec ? root_path : canonical.string());
}

// Fails at once when the root is taken instead of waiting for it. On success the key is in the set
// and a copy is in the guard, whose destructor uses it to find the entry again.
util::Result<ActiveThumbnailRootGuard> ActiveThumbnailRootGuard::claim(std::string key) {
    // The set's node is made before the lock, so nothing under it can throw.
    std::set<std::string> fresh;
    fresh.insert(key);
    auto node = fresh.extract(fresh.begin());
    bool inserted = false;
    {
        ActiveRoots& roots = active_roots();
        std::lock_guard<std::mutex> lock(roots.mutex);
        inserted = roots.keys.insert(std::move(node)).inserted;
    }
    if (!inserted) return util::fail(std::string(THUMBNAIL_ROOT_BUSY));
    return ActiveThumbnailRootGuard(std::move(key));
}

// A moved-from optional still holds a value, so it must be reset. Otherwise the destructor of the
// emptied guard would still try to release a key that now belongs to this one.
ActiveThumbnailRootGuard::ActiveThumbnailRootGuard(ActiveThumbnailRootGuard&& other) noexcept
    : key_(std::move(other.key_)) {
    other.key_.reset();
}

ActiveThumbnailRootGuard::~ActiveThumbnailRootGuard() {
    if (!key_) return;
    // Declared before the lock and so destroyed after it: the extracted node's memory is freed
    // once the mutex is open again.
    std::set<std::string>::node_type removed;
    ActiveRoots& roots = active_roots();
    std::lock_guard<std::mutex> lock(roots.mutex);
    auto found = roots.keys.find(*key_);
    if (found != roots.keys.end()) removed = roots.keys.extract(found);
    roots.released.notify_all();
}

// Only raises the flag and returns; workers notice it between items or while pausing. Call
// wait_for_thumbnail_batches afterwards to learn when they are done.
void stop_thumbnail_batches() {
    THUMBNAIL_WORK_STOPPED.store(true);
}

// True as soon as no root is held, at once if none was; false if the deadline passes first. A
// batch gives its key back only after joining its threads, so an empty set also means that no
// worker is running.
bool wait_for_thumbnail_batches(std::chrono::steady_clock::time_point deadline) {
    ActiveRoots& roots = active_roots();
    std::unique_lock lock(roots.mutex);
    return roots.released.wait_until(lock, deadline, [&] { return roots.keys.empty(); });
}

util::Result<LocalThumbnailBatchSummary> generate_local_thumbnails_blocking(
    const util::Result<std::filesystem::path>& app_data_dir, const ThumbnailReporter& reporter,
    const std::string& scan_id, const std::string& root_path,
    std::vector<scanner::ScanEntry> entries, ThumbnailResourceMode mode,
    const ThumbnailBatchOptions& options) {
    // With an error code the check does not throw, and a root that cannot be examined is answered
    // as missing.
    std::error_code ec;
    if (!std::filesystem::is_directory(root_path, ec)) {
        return util::fail(std::string(THUMBNAIL_ROOT_MISSING));
    }
    // Declared ahead of the batch and its threads, so it is destroyed after them. The root is
    // released on each way out, an exception included.
    auto guard = ActiveThumbnailRootGuard::claim(active_thumbnail_root_key(root_path));
    if (!guard) return std::move(guard).take_error();

    const std::vector<scanner::ScanEntry> candidates =
        thumbnail_candidates_in_order(std::move(entries));
    const std::uint64_t total = candidates.size();
    // Gives the interface the total before the first item is done. For an empty list it is the
    // only report, and the summary is all zeros.
    emit_thumbnail_progress(reporter, scan_id, ThumbnailCounts{total, 0, 0, 0, 0}, 0, std::nullopt,
                            "processing", std::nullopt);
    if (candidates.empty()) return LocalThumbnailBatchSummary{};

    const std::size_t workers = thumbnail_worker_count(mode, options.processors, candidates.size());
    write_diagnostic_line("local thumbnail profile for " + scan_id + ": " + std::to_string(total) +
                          " candidates, " + std::to_string(workers) + " workers, " +
                          std::string(resource_mode_name(mode)) + " resources");
    const auto start = std::chrono::steady_clock::now();

    BatchContext batch{app_data_dir, reporter, scan_id,        root_path,
                       candidates,   mode,     options.sources};
    // One flag per worker: set when its body ended by an exception.
    auto ended_by_exception = std::make_unique<std::atomic<bool>[]>(workers);
    std::vector<std::thread> threads;
    // With the space reserved, emplace_back does not reallocate, so an exception in the loop comes
    // from starting that thread and the ones already in the vector can be joined.
    threads.reserve(workers);
    std::optional<std::string> start_failure;
    for (std::size_t i = 0; i < workers; ++i) {
        try {
            threads.emplace_back([&batch, &ended_by_exception, i] {
                // An exception that left a thread's function would end the whole process. Here it
                // ends just this worker, and the others take the remaining candidates.
                try {
                    run_worker(batch, i);
                } catch (...) {
                    ended_by_exception[i] = true;
                }
            });
        } catch (const std::exception& error) {
            // The started workers stop after their current item; the batch fails as a whole.
            batch.next = candidates.size();
            start_failure = error.what();
            break;
        }
    }
    // Comes before each of the exits below: destroying a joinable thread ends the process, and the
    // workers still use locals of this function.
    for (auto& thread : threads) thread.join();
    if (start_failure) throw std::runtime_error(*start_failure);
    // The progress row keeps its last "processing" report: the batch did not complete.
    if (stopped()) return util::fail(std::string(THUMBNAIL_BATCH_STOPPED));

    // Each worker lost to an exception adds one to the failed count, for the item it had in hand:
    // 2 recorded failures and 1 lost worker give 3.
    std::uint64_t panicked = 0;
    for (std::size_t i = 0; i < workers; ++i) panicked += ended_by_exception[i] ? 1 : 0;
    LocalThumbnailBatchSummary summary{total, batch.cached.load(), batch.generated.load(),
                                       batch.skipped.load(), batch.failed.load() + panicked};

    write_diagnostic_line("local thumbnail profile for " + scan_id + ": finished " +
                          std::to_string(total) + " candidates in " +
                          seconds_with_one_decimal(std::chrono::steady_clock::now() - start) +
                          "s (cached=" + std::to_string(summary.cached) +
                          ", generated=" + std::to_string(summary.generated) +
                          ", skipped=" + std::to_string(summary.skipped) +
                          ", failed=" + std::to_string(summary.failed) + ")");
    for (const auto& line : batch.timing.take_report_lines(scan_id)) write_diagnostic_line(line);

    // Passes the total as the number processed, since an item lost to an exception may not have
    // raised batch.processed and the last report should still show the whole batch.
    emit_thumbnail_progress(
        reporter, scan_id,
        ThumbnailCounts{total, summary.cached, summary.generated, summary.skipped, summary.failed},
        total, std::nullopt, "complete", std::nullopt);
    return summary;
}

// Narrows by extension in the catalogue only; the rule for Adobe preview caches is applied later,
// when the batch filters its candidates.
util::Result<std::vector<scanner::ScanEntry>> saved_scan_thumbnail_candidates(
    const std::filesystem::path& app_data_dir, const std::string& scan_id) {
    std::vector<std::string> extensions;
    for (const auto& supported : supported_thumbnail_extensions()) {
        extensions.emplace_back(supported.extension);
    }
    return catalogue::list_scan_thumbnail_candidates(app_data_dir, scan_id, extensions);
}

util::Result<LocalThumbnailBatchSummary> run_local_thumbnails_task(
    const util::Result<std::filesystem::path>& app_data_dir, const ThumbnailReporter& reporter,
    const std::string& scan_id, const std::string& root_path,
    std::vector<scanner::ScanEntry> entries, ThumbnailResourceMode mode,
    const ThumbnailBatchOptions& options) {
    emit_thumbnail_phase(reporter, scan_id, "starting worker");
    return generate_local_thumbnails_blocking(app_data_dir, reporter, scan_id, root_path,
                                              std::move(entries), mode, options);
}

// Each phase is announced before its step, so the last one seen tells where a failed run stopped.
util::Result<LocalThumbnailBatchSummary> run_local_thumbnails_for_scan_task(
    const util::Result<std::filesystem::path>& app_data_dir, const ThumbnailReporter& reporter,
    const std::string& scan_id, ThumbnailResourceMode mode, const ThumbnailBatchOptions& options) {
    emit_thumbnail_phase(reporter, scan_id, "starting worker");
    emit_thumbnail_phase(reporter, scan_id, "loading catalogue");
    // A missing data directory ends the run here because the catalogue is needed for the entries.
    // run_local_thumbnails_task already has its entries and hands the failure on to the batch.
    if (!app_data_dir) return util::fail(app_data_dir.error());
    auto session = catalogue::scan_session(*app_data_dir, scan_id);
    if (!session) return std::move(session).take_error();
    // A failed lookup and a lookup that finds no session are different answers: the first passes
    // on the catalogue's error, the second is LOCAL_SCAN_NOT_FOUND.
    if (!*session) return util::fail(std::string(LOCAL_SCAN_NOT_FOUND));
    auto entries = saved_scan_thumbnail_candidates(*app_data_dir, scan_id);
    if (!entries) return std::move(entries).take_error();
    emit_thumbnail_phase(reporter, scan_id, "counting candidates");
    return generate_local_thumbnails_blocking(
        app_data_dir, reporter, scan_id, (*session)->root_path, std::move(*entries), mode, options);
}

}  // namespace thumbnails
