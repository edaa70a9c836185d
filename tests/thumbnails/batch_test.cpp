/*
 * Checks thumbnail batches from the choice of workers and candidates to the final summary. The
 * batch tests put files on the fixture's drive, save them as a scan and run
 * generate_local_thumbnails_blocking, usually with sources.imageio replaced. That hook runs inside
 * a worker, so it can hold workers up, throw, or change the catalogue while the batch is under
 * way. Results are read from the summary, from the events that Recorded collects and from the
 * cache itself.
 */
#include "thumbnails/batch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cache_fixture.h"
#include "catalogue/delete_scans.h"
#include "thumbnails/thumbnail_cache.h"
#include "thumbnails/user_active.h"

namespace {

using cache_test::CacheFixture;
using cache_test::entry_for;
using cache_test::SCAN;
using thumbnails::ThumbnailResourceMode;

// Collects the events of a batch. Workers may report from several threads, hence the mutex around
// events.
struct Recorded {
    std::mutex mutex;
    std::vector<std::pair<std::string, nlohmann::json>> events;

    // The callback captures this object, so a Recorded has to outlive each batch that uses its
    // reporter.
    thumbnails::ThumbnailReporter reporter() {
        return thumbnails::ThumbnailReporter{
            [this](std::string_view event, std::string payload) {
                std::lock_guard<std::mutex> lock(mutex);
                events.emplace_back(std::string(event), nlohmann::json::parse(payload));
            },
            nullptr, nullptr};
    }
    std::size_t count(const std::string& event, const std::string& phase = "") {
        std::lock_guard<std::mutex> lock(mutex);
        std::size_t n = 0;
        for (const auto& [name, payload] : events) {
            // An empty phase counts every event of that name. The name is compared first, and the
            // phase is read only when one is asked for, because looking up a missing key in a
            // const JSON object is not allowed.
            if (name == event && (phase.empty() || payload["phase"] == phase)) ++n;
        }
        return n;
    }
};

// Sets the process-wide flag for one test. The destructor puts it back to false even when a failed
// ASSERT leaves the test early, so later batches are not slowed.
struct UserActive {
    explicit UserActive(bool active) { thumbnails::THUMBNAIL_USER_ACTIVE = active; }
    ~UserActive() { thumbnails::THUMBNAIL_USER_ACTIVE = false; }
};

TEST(ThumbnailWorkerCount, FollowsModeProcessorsAndCandidates) {
    struct Case {
        ThumbnailResourceMode mode;
        std::size_t processors, candidates, workers;
    };
    // The rows fit the smallest of a limit for the mode, the processors and the candidates. With 8
    // processors and 10 candidates Background gets 3 and Complete 4; 2 processors bring Complete
    // down to 2, and no candidates means no workers.
    const Case cases[] = {
        {ThumbnailResourceMode::Background, 8, 10, 3}, {ThumbnailResourceMode::Complete, 8, 10, 4},
        {ThumbnailResourceMode::Background, 8, 2, 2},  {ThumbnailResourceMode::Complete, 8, 2, 2},
        {ThumbnailResourceMode::Background, 8, 1, 1},  {ThumbnailResourceMode::Complete, 8, 1, 1},
        {ThumbnailResourceMode::Complete, 2, 10, 2},   {ThumbnailResourceMode::Complete, 8, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(thumbnails::thumbnail_worker_count(c.mode, c.processors, c.candidates), c.workers)
            << c.processors << " " << c.candidates;
    }
    EXPECT_GE(thumbnails::available_processor_count(), 1u);
    // A request that names no mode gets the gentler one.
    EXPECT_EQ(thumbnails::thumbnail_resource_mode(std::nullopt), ThumbnailResourceMode::Background);
    EXPECT_EQ(thumbnails::thumbnail_resource_mode("complete"), ThumbnailResourceMode::Complete);
}

TEST(ThumbnailCandidates, AreFilteredAndQueuedInPriorityOrder) {
    std::vector<scanner::ScanEntry> entries = {
        entry_for("Shots/b.JPG", {}),
        entry_for("Shots/a.tif", {}),
        entry_for("Clip.mov", {}),
        entry_for("A.png", {}),
        entry_for("notes.txt", {}),
        entry_for("Makefile", {}),
        entry_for("Project/Media.prv/render.mov", {}),
        entry_for("Project/Media.PRV/still.jpg", {}),
    };
    auto folder = entry_for("Folder.jpg", {});
    // Being a directory outweighs the picture extension, so this entry must not appear in the
    // result.
    folder.is_directory = true;
    entries.push_back(folder);
    std::vector<std::string> order;
    for (const auto& e : thumbnails::thumbnail_candidates_in_order(entries)) {
        order.emplace_back(e.relative_path());
    }
    // The input order is not kept: A.png goes in fourth and comes out first. JPEG and PNG lead,
    // TIFF follows and movies come last, with extensions matched in any case. Inside a .prv
    // folder, also in any case, the movie stays and the still is dropped.
    EXPECT_EQ(order, (std::vector<std::string>{"A.png", "Shots/b.JPG", "Shots/a.tif", "Clip.mov",
                                               "Project/Media.prv/render.mov"}));
}

TEST_F(CacheFixture, OneBatchPerRoot) {
    std::filesystem::create_directories(drive / "A" / "Photos");
    const std::string root = (drive / "A").string();
    // Held in a variable to the end of the test, because the claim lasts as long as the guard
    // does.
    auto held =
        thumbnails::ActiveThumbnailRootGuard::claim(thumbnails::active_thumbnail_root_key(root));
    ASSERT_TRUE(held);
    Recorded recorded;
    auto busy = thumbnails::generate_local_thumbnails_blocking(
        app_data(), recorded.reporter(), SCAN, root + "/", {}, ThumbnailResourceMode::Background);
    // The trailing slash makes no difference to the key, so root + "/" collides with the claim on
    // root.
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error(), thumbnails::THUMBNAIL_ROOT_BUSY);
    // The refusal comes before the first progress event, so a rejected batch leaves no trace for a
    // listener.
    EXPECT_EQ(recorded.count("local-thumbnail-progress"), 0u);

    // Only the same root collides; a folder below a claimed one may run at the same time.
    auto alongside = thumbnails::generate_local_thumbnails_blocking(
        app_data(), recorded.reporter(), SCAN, root + "/Photos", {},
        ThumbnailResourceMode::Background);
    ASSERT_TRUE(alongside) << alongside.error();
    // With no entries the summary is all zeros, and the batch reports one "processing" event but
    // no "complete".
    EXPECT_EQ(*alongside, thumbnails::LocalThumbnailBatchSummary{});
    EXPECT_EQ(recorded.count("local-thumbnail-progress", "processing"), 1u);
    EXPECT_EQ(recorded.count("local-thumbnail-progress", "complete"), 0u);

    auto missing = thumbnails::generate_local_thumbnails_blocking(
        app_data(), recorded.reporter(), SCAN, (drive / "gone").string(), {},
        ThumbnailResourceMode::Background);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), thumbnails::THUMBNAIL_ROOT_MISSING);
}

TEST_F(CacheFixture, RootIsFreeAgainAfterABatchWithFailures) {
    auto broken = put("A/broken.jpg", "not a picture");
    save_scan(SCAN, {broken});
    // Had the first round kept its claim, the second would get the busy error in place of a
    // summary.
    for (int round = 0; round < 2; ++round) {
        Recorded recorded;
        auto summary = thumbnails::generate_local_thumbnails_blocking(
            app_data(), recorded.reporter(), SCAN, drive.string(), {broken},
            ThumbnailResourceMode::Complete, {1, sources});
        ASSERT_TRUE(summary) << summary.error();
        EXPECT_EQ(summary->failed, 1u);
        EXPECT_EQ(recorded.count("local-thumbnail-failure"), 1u);
        EXPECT_EQ(recorded.count("local-thumbnail-progress", "complete"), 1u);
    }
    EXPECT_TRUE(thumbnails::ActiveThumbnailRootGuard::claim(
        thumbnails::active_thumbnail_root_key(drive.string())));
}

TEST_F(CacheFixture, BackgroundWorkersYieldWhileTheUserIsActive) {
    std::vector<scanner::ScanEntry> entries;
    // The content does not matter, since the hook below fails each file without decoding it.
    for (int i = 0; i < 6; ++i) entries.push_back(put("p" + std::to_string(i) + ".jpg", "x"));
    save_scan(SCAN, entries);
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    bool released = false;
    sources.imageio = [&](const std::filesystem::path&, std::uint32_t, std::uint8_t) {
        std::unique_lock<std::mutex> lock(mutex);
        ++calls;
        changed.notify_all();
        // Waiting gives up the mutex, so a second worker could enter and raise calls; that is what
        // makes the count below meaningful.
        changed.wait(lock, [&] { return released; });
        return util::Result<thumbnails::EncodedThumbnail>(util::fail("stand-in"));
    };
    // Set before the batch starts, so that the workers find the flag true from their first look.
    UserActive active(true);
    Recorded recorded;
    // Runs on another thread so that this one can watch the hook. The future is declared after
    // everything the batch refers to and is therefore destroyed first, waiting for the batch to
    // end.
    auto batch = std::async(std::launch::async, [&] {
        return thumbnails::generate_local_thumbnails_blocking(
            app_data(), recorded.reporter(), SCAN, drive.string(), entries,
            ThumbnailResourceMode::Background, {3, sources});
    });
    {
        // This block uses EXPECT, not ASSERT: returning before released is set would leave the
        // hook waiting, and the future's destructor would then block for good.
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return calls >= 1; }));
        // Three yield periods: a worker that did not yield would have called by now.
        changed.wait_for(lock, std::chrono::milliseconds(600), [&] { return calls > 1; });
        // One worker carries on even while the user is active, so the batch slows down but does
        // not stall.
        EXPECT_EQ(calls, 1);
        released = true;
        changed.notify_all();
    }
    // Cleared before the wait for the result, so the yielding workers can share the remaining
    // files.
    thumbnails::THUMBNAIL_USER_ACTIVE = false;
    auto summary = batch.get();
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary->failed, 6u);
}

TEST_F(CacheFixture, CompleteWorkersIgnoreTheUserFlag) {
    std::vector<scanner::ScanEntry> entries;
    for (int i = 0; i < 4; ++i) entries.push_back(put("p" + std::to_string(i) + ".jpg", "x"));
    save_scan(SCAN, entries);
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    bool all_met = false;
    sources.imageio = [&](const std::filesystem::path&, std::uint32_t, std::uint8_t) {
        std::unique_lock<std::mutex> lock(mutex);
        ++inside;
        changed.notify_all();
        // All four workers are inside at once only when none of them yields.
        if (changed.wait_for(lock, std::chrono::seconds(30), [&] { return inside == 4; })) {
            all_met = true;
        }
        return util::Result<thumbnails::EncodedThumbnail>(util::fail("stand-in"));
    };
    UserActive active(true);
    Recorded recorded;
    auto summary = thumbnails::generate_local_thumbnails_blocking(
        app_data(), recorded.reporter(), SCAN, drive.string(), entries,
        ThumbnailResourceMode::Complete, {8, sources});
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_TRUE(all_met);
    EXPECT_EQ(summary->failed, 4u);
}

TEST_F(CacheFixture, AScanDeletedDuringItsBatchEndsSkippedWithoutOrphans) {
    std::vector<scanner::ScanEntry> entries = {
        put("a.jpg", fixtures::jpeg(64, 48)), put("b.jpg", fixtures::jpeg(64, 48)),
        put("c.jpg", "not a picture"), put("d.jpg", fixtures::jpeg(64, 48))};
    save_scan(SCAN, entries);
    // Copied before the hook is replaced, because a hook that called sources.imageio would call
    // itself without end.
    auto real = sources.imageio;
    bool deleted = false;
    sources.imageio = [&](const std::filesystem::path& path, std::uint32_t size,
                          std::uint8_t quality) {
        // A plain bool is enough, as the batch runs with a single worker.
        if (!deleted) {
            deleted = true;
            EXPECT_TRUE(catalogue::delete_scan(data, SCAN));
        }
        return real(path, size, quality);
    };
    Recorded recorded;
    auto summary = thumbnails::generate_local_thumbnails_blocking(
        app_data(), recorded.reporter(), SCAN, drive.string(), entries,
        ThumbnailResourceMode::Complete, {1, sources});
    ASSERT_TRUE(summary) << summary.error();
    // Total 4, then 3 skipped and 1 failed at the end. The three real pictures have no scan left
    // to belong to and count as skipped; c.jpg cannot be decoded and counts as failed all the
    // same.
    EXPECT_EQ(*summary, (thumbnails::LocalThumbnailBatchSummary{4, 0, 0, 3, 1}));
    // Pictures encoded after the deletion must not leave files that no row refers to.
    EXPECT_TRUE(cache_files().empty());
    EXPECT_EQ(recorded.count("local-thumbnail-progress", "complete"), 1u);
}

TEST_F(CacheFixture, ARescanDuringTheOldBatchKeepsEveryReadyRowsFile) {
    std::vector<scanner::ScanEntry> entries = {put("a.jpg", fixtures::jpeg(64, 48)),
                                               put("b.jpg", fixtures::jpeg(64, 48)),
                                               put("c.jpg", fixtures::jpeg(64, 48))};
    save_scan("old-scan", entries);
    // Keeps the real sources apart from the hook: the new scan's thumbnails are made with them,
    // and the hook itself ends by calling them.
    const thumbnails::ThumbnailSources plain = sources;
    bool rescanned = false;
    sources.imageio = [&](const std::filesystem::path& path, std::uint32_t size,
                          std::uint8_t quality) {
        if (!rescanned) {
            // Set before the nested work, so the rescan happens during the first file and not
            // again.
            rescanned = true;
            // The drive is saved again (the old scan goes) and the new scan's thumbnails are
            // made while the old batch is still on its first file.
            save_scan(SCAN, entries);
            for (const auto& entry : entries) {
                auto made = thumbnails::generate_cached_thumbnail_for_entry(
                    app_data(), SCAN, drive.string(), entry, plain);
                EXPECT_TRUE(made && *made == thumbnails::ThumbnailOutcome::Generated);
            }
        }
        return plain.imageio(path, size, quality);
    };
    Recorded recorded;
    auto summary = thumbnails::generate_local_thumbnails_blocking(
        app_data(), recorded.reporter(), "old-scan", drive.string(), entries,
        ThumbnailResourceMode::Complete, {1, sources});
    ASSERT_TRUE(summary) << summary.error();
    // All three are skipped and none failed: the old scan is gone, so its batch has nowhere to
    // record them.
    EXPECT_EQ(*summary, (thumbnails::LocalThumbnailBatchSummary{3, 0, 0, 3, 0}));
    for (const auto& entry : entries) {
        // The old batch handles the same pictures after the new rows are ready. In dropping its
        // own results it must not remove a file that one of those rows names.
        auto ready = row(std::string(entry.relative_path()));
        ASSERT_TRUE(ready) << entry.relative_path();
        EXPECT_TRUE(thumbnails::is_existing_regular_file(ready->cache_path))
            << entry.relative_path();
        // Asks through the lookup as well: the first test is for an error, the second for a
        // thumbnail that was found.
        auto shown = thumbnails::local_thumbnail_from_cache(app_data(), SCAN,
                                                            std::string(entry.relative_path()));
        EXPECT_TRUE(shown && *shown) << entry.relative_path();
    }
}

TEST_F(CacheFixture, AWorkerThatThrowsCountsAsOneFailed) {
    std::vector<scanner::ScanEntry> entries = {put("a.jpg", "x"), put("b.jpg", "x"),
                                               put("c.jpg", "x")};
    save_scan(SCAN, entries);
    sources.imageio = [](const std::filesystem::path& path, std::uint32_t, std::uint8_t) {
        // An exception, unlike the failed result below, ends the worker instead of moving it on to
        // the next file.
        if (path.filename() == "b.jpg") throw std::runtime_error("boom");
        return util::Result<thumbnails::EncodedThumbnail>(util::fail("stand-in"));
    };
    Recorded recorded;
    auto summary = thumbnails::generate_local_thumbnails_blocking(
        app_data(), recorded.reporter(), SCAN, drive.string(), entries,
        ThumbnailResourceMode::Complete, {1, sources});
    ASSERT_TRUE(summary) << summary.error();
    // a failed; the lone worker ended on b, so c was never taken.
    EXPECT_EQ(*summary, (thumbnails::LocalThumbnailBatchSummary{3, 0, 0, 0, 2}));
    // Only a.jpg was reported as a failure; the exception adds to the failed count without an
    // event of its own.
    EXPECT_EQ(recorded.count("local-thumbnail-failure"), 1u);
    // Taken after the call to count, which locks the same mutex; std::mutex must not be locked
    // twice by one thread.
    std::lock_guard<std::mutex> lock(recorded.mutex);
    // The batch still closes with "complete" after losing its worker, and that event carries the
    // same 2 as the summary.
    EXPECT_EQ(recorded.events.back().second["phase"], "complete");
    EXPECT_EQ(recorded.events.back().second["failed"], 2);
}

}  // namespace
