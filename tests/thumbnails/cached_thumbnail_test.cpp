/*
 * Follows one catalogue entry through thumbnail generation: path checks, cache lookup, engine
 * call, file and row. Most tests put a file on the scratch drive, save a scan, call step() and
 * then compare the outcome with the row, the files in the cache folder and the engine's call
 * count, which tells a cached answer from a generated one. Later tests do the same for the call
 * that takes a path instead of an entry, and check that both agree on rows and file names. Two
 * plain tests cover the status words and the time text that the rows rely on.
 */
#include "thumbnails/cached_thumbnail.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "cache_fixture.h"
#include "scanner/relative_path.h"
#include "scanner/scan.h"
#include "thumbnails/generate_thumbnail.h"
#include "thumbnails/thumbnail_cache.h"

namespace {

using cache_test::CacheFixture;
using cache_test::SCAN;
using thumbnails::ThumbnailOutcome;

// Sets access and modification time alike, in whole seconds.
void set_mtime(const std::filesystem::path& path, std::time_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(ThumbnailFailureStatus, MapsMessagesToStatusWords) {
    // "Unsupported" counts anywhere in the message but with its capital, so the lower-case text is
    // a plain failure. The Quick Look message is matched although it lacks the word, and an empty
    // message falls through to "failed".
    const std::pair<const char*, const char*> cases[] = {
        {"Unsupported RAW preview", "unsupported"},
        {"ffmpeg said: Unsupported codec", "unsupported"},
        {"Quick Look is only available for documents", "unsupported"},
        {"unsupported in lower case", "failed"},
        {"ImageIO could not open image source.", "failed"},
        {"", "failed"},
    };
    for (const auto& [message, status] : cases) {
        EXPECT_EQ(thumbnails::thumbnail_failure_status(message), status) << message;
    }
}

TEST(SystemTimeToRfc3339, IsTheTextTheScanWrites) {
    // The fraction is left out when it is zero and otherwise written in groups of digits: half a
    // second gives ".500", while 123456789 nanoseconds need all nine.
    const std::pair<struct timespec, const char*> cases[] = {
        {{1700000000, 0}, "2023-11-14T22:13:20+00:00"},
        {{1700000000, 500000000}, "2023-11-14T22:13:20.500+00:00"},
        {{1700000000, 123456789}, "2023-11-14T22:13:20.123456789+00:00"},
    };
    for (const auto& [time, text] : cases) {
        EXPECT_EQ(thumbnails::system_time_to_rfc3339(time), text);
        // Entries and rows hold the time as text, so both writers must agree to the digit, or an
        // unchanged file would look changed.
        EXPECT_EQ(thumbnails::system_time_to_rfc3339(time),
                  scanner::modified_at_text(time.tv_sec, time.tv_nsec));
    }
}

TEST_F(CacheFixture, UnchangedFileIsCachedWhateverItsOwnTimeSays) {
    auto entry = put("photos/a.jpg", fixtures::jpeg(800, 600));
    save_scan(SCAN, {entry});
    auto first = step(entry);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, ThumbnailOutcome::Generated);
    auto written = row("photos/a.jpg");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->status, "ready");
    EXPECT_EQ(written->content_type, "image/jpeg");
    EXPECT_EQ(written->source_modified_at, entry.modified_at());
    EXPECT_EQ(static_cast<std::uint64_t>(written->source_size_bytes), entry.size_bytes);
    EXPECT_EQ(static_cast<std::uint64_t>(written->size_bytes),
              std::filesystem::file_size(written->cache_path));
    // The expected name is worked out again from the root, the entry, the source size, the edge of
    // 640 and the variant text, which pins the inputs the step uses.
    auto expected_path = thumbnails::local_thumbnail_cache_path_with_dimension(
        app_data(), drive.string(), entry, entry.size_bytes, 640, "thumbnail-v3");
    EXPECT_EQ(written->cache_path, expected_path->string());
    // The primary and its display copy.
    EXPECT_EQ(cache_files().size(), 2u);
    // Later checks compare with this count, so they do not depend on how many calls the first
    // generation took.
    const int calls = *engine_calls;

    // Touching the file changes nothing: the entry's modifiedAt is the source time.
    set_mtime(drive / "photos/a.jpg", 1'000'000'000);
    auto again = step(entry);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, ThumbnailOutcome::Cached);
    EXPECT_EQ(*engine_calls, calls);
    EXPECT_EQ(row("photos/a.jpg"), written);  // not even generated_at moves

    // A deleted cache file is made again under the same name.
    std::filesystem::remove(written->cache_path);
    auto remade = step(entry);
    ASSERT_TRUE(remade) << remade.error();
    EXPECT_EQ(*remade, ThumbnailOutcome::Generated);
    EXPECT_EQ(row("photos/a.jpg")->cache_path, written->cache_path);
    EXPECT_TRUE(std::filesystem::exists(written->cache_path));
}

TEST_F(CacheFixture, ChangedSizeOrTimeMakesANewFile) {
    auto entry = put("a.jpg", fixtures::jpeg(300, 200));
    save_scan(SCAN, {entry});
    ASSERT_EQ(*step(entry), ThumbnailOutcome::Generated);
    const auto old_path = row("a.jpg")->cache_path;

    // `entry` still carries the old size and time, so the change can be noticed just from the size
    // on disk. That size goes into the file name, which gives a new path; the old file is left
    // where it is.
    fixtures::write_file(drive / "a.jpg", fixtures::jpeg(320, 200));
    ASSERT_EQ(*step(entry), ThumbnailOutcome::Generated);
    EXPECT_NE(row("a.jpg")->cache_path, old_path);
    EXPECT_TRUE(std::filesystem::exists(old_path));

    // Without a time the entry matches only a row without one, and the other way round.
    auto untimed = entry;
    untimed.set_modified_at(std::nullopt);
    // The path has a single row, rewritten each time. The untimed entry replaces the timed row and
    // is then cached; the timed entry no longer matches, generates again and is cached in turn.
    ASSERT_EQ(*step(untimed), ThumbnailOutcome::Generated);
    EXPECT_EQ(row("a.jpg")->source_modified_at, std::nullopt);
    EXPECT_EQ(*step(untimed), ThumbnailOutcome::Cached);
    EXPECT_EQ(*step(entry), ThumbnailOutcome::Generated);
    EXPECT_EQ(*step(entry), ThumbnailOutcome::Cached);
}

TEST_F(CacheFixture, EngineAnswersBecomeStatusRows) {
    auto broken = put("broken.jpg", "not a jpeg at all");
    auto text = put("notes.txt", "plain text");
    save_scan(SCAN, {broken, text});

    // Quick Look and the full decode refuse in this fixture, so nothing rescues the broken file.
    // The error is returned and also stored in the row, with an empty cache path.
    auto failed = step(broken);
    ASSERT_FALSE(failed);
    auto failed_row = row("broken.jpg");
    ASSERT_TRUE(failed_row);
    EXPECT_EQ(failed_row->status, "failed");
    EXPECT_EQ(failed_row->error_message, failed.error());
    EXPECT_EQ(failed_row->cache_path, "");
    // A failed row does not stop the next attempt.
    const int calls = *engine_calls;
    EXPECT_FALSE(step(broken));
    EXPECT_GT(*engine_calls, calls);

    // An unsupported file is an answer and not an error: the step succeeds as Skipped, and the
    // reason is found in the row.
    auto skipped = step(text);
    ASSERT_TRUE(skipped) << skipped.error();
    EXPECT_EQ(*skipped, ThumbnailOutcome::Skipped);
    auto text_row = row("notes.txt");
    ASSERT_TRUE(text_row);
    EXPECT_EQ(text_row->status, "unsupported");
    EXPECT_EQ(text_row->error_message, "Unsupported thumbnail candidate.");
    EXPECT_TRUE(cache_files().empty());
}

TEST_F(CacheFixture, PathChecksWriteNoRow) {
    testing_support::TempFolder outside;
    // A valid JPEG, so a refusal can come from its place and not from its content.
    fixtures::write_file(outside / "secret.jpg", fixtures::jpeg(64, 64));
    std::filesystem::create_directories(drive / "folder");
    std::filesystem::create_symlink(outside / "secret.jpg", drive / "link.jpg");
    // Points inside the drive but at a folder, so it passes the root check and is refused for not
    // being a file, whatever its extension says.
    std::filesystem::create_symlink(drive / "folder", drive / "folder-link.jpg");
    // With this link the last part of "out/secret.jpg" is an ordinary file; the way out is in the
    // folder above it, so the whole path has to be resolved.
    std::filesystem::create_symlink(outside.path(), drive / "out");
    // The session exists, so a missing row below is due to the path checks and not to an unknown
    // scan.
    save_scan(SCAN, {});

    const std::pair<const char*, std::string> cases[] = {
        {"../secret.jpg", std::string(scanner::PARENT_SEGMENT_REFUSED)},
        {"folder", "Thumbnail candidate is not a file."},
        {"folder-link.jpg", "Thumbnail candidate is not a file."},
        {"link.jpg", "Thumbnail path is outside the selected scan root."},
        {"out/secret.jpg", "Thumbnail path is outside the selected scan root."},
        {"missing.jpg",
         "Could not read thumbnail file metadata: No such file or directory (os "
         "error 2)"},
    };
    for (const auto& [relative_path, message] : cases) {
        auto answer = step(cache_test::entry_for(relative_path, std::nullopt));
        ASSERT_FALSE(answer) << relative_path;
        EXPECT_EQ(answer.error(), message) << relative_path;
        EXPECT_FALSE(row(relative_path)) << relative_path;
    }
    // The checks come before the engine is called and before the cache folder is created.
    EXPECT_EQ(*engine_calls, 0);
    EXPECT_FALSE(std::filesystem::exists(data / "thumbnails"));
}

TEST_F(CacheFixture, AScanWithoutSessionIsSkippedAndLeavesNoFile) {
    auto entry = put("a.jpg", fixtures::jpeg(300, 200));
    auto text = put("b.txt", "text");
    // No session was ever saved for this scan id.
    auto answer = step(entry, "deleted-scan");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, ThumbnailOutcome::Skipped);
    EXPECT_GT(*engine_calls, 0);
    EXPECT_EQ(cache_files(), std::vector<std::string>{});
    EXPECT_FALSE(row("a.jpg", "deleted-scan"));
    // The unsupported answer needs a row as well; the missing session is not an error there
    // either.
    auto unsupported = step(text, "deleted-scan");
    ASSERT_TRUE(unsupported) << unsupported.error();
    EXPECT_EQ(*unsupported, ThumbnailOutcome::Skipped);
}

TEST_F(CacheFixture, GetOrGenerateReusesTheRowsABatchWrote) {
    auto entry = put("a.jpg", fixtures::jpeg(300, 200));
    save_scan(SCAN, {entry});
    // The catalogue's own entry, as a batch would pass it.
    auto catalogued = catalogue::scan_entry(data, SCAN, "a.jpg");
    ASSERT_TRUE(catalogued && *catalogued);
    ASSERT_EQ(*step(**catalogued), ThumbnailOutcome::Generated);
    const int calls = *engine_calls;
    auto written = row("a.jpg");
    std::filesystem::remove(written->cache_path);  // the command must not find it cached...

    // Takes a path instead of an entry, so it has to arrive at the same source size and time by
    // itself, or the file name would differ from the batch's and the two would keep replacing each
    // other's row.
    auto answer = thumbnails::get_or_generate_local_thumbnail(app_data(), SCAN, drive.string(),
                                                              "a.jpg", sources);
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_TRUE(*answer);
    EXPECT_EQ((*answer)->content_type, "image/jpeg");
    // ...and then writes the same row and file name the batch wrote.
    EXPECT_EQ(row("a.jpg")->cache_path, written->cache_path);
    // One image costs exactly one engine call here; the second request below must leave the count
    // unchanged.
    EXPECT_EQ(*engine_calls, calls + 1);

    // Answered from the cache now, without the engine.
    auto cached = thumbnails::get_or_generate_local_thumbnail(app_data(), SCAN, drive.string(),
                                                              "a.jpg", sources);
    ASSERT_TRUE(cached && *cached);
    EXPECT_EQ(*engine_calls, calls + 1);
}

TEST_F(CacheFixture, GetOrGenerateAnswers) {
    auto text = put("notes.txt", "text");
    std::filesystem::create_directories(drive / "folder");
    fixtures::write_file(scratch / "plain-file", "x");
    testing_support::TempFolder outside;
    fixtures::write_file(outside / "secret.jpg", fixtures::jpeg(64, 64));
    std::filesystem::create_symlink(outside / "secret.jpg", drive / "link.jpg");
    save_scan(SCAN, {text});
    auto call = [&](const std::string& root, const std::string& relative_path) {
        return thumbnails::get_or_generate_local_thumbnail(app_data(), SCAN, root, relative_path,
                                                           sources);
    };

    // A folder and an unsupported file both succeed with nothing in the result, so callers have to
    // test the inner value too. The text file also leaves an "unsupported" row.
    auto folder = call(drive.string(), "folder");
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_FALSE(*folder);
    auto txt = call(drive.string(), "notes.txt");
    ASSERT_TRUE(txt) << txt.error();
    EXPECT_FALSE(*txt);
    EXPECT_EQ(row("notes.txt")->status, "unsupported");

    // A root that is a file and a root that is missing give the same message. The root is checked
    // first: a.jpg does not exist either, yet the error is about the root.
    const std::tuple<std::string, const char*, std::string> errors[] = {
        {(scratch / "plain-file").string(), "a.jpg", "Thumbnail root folder does not exist."},
        {(scratch / "gone").string(), "a.jpg", "Thumbnail root folder does not exist."},
        {drive.string(), "../a.jpg", std::string(scanner::PARENT_SEGMENT_REFUSED)},
        {drive.string(), "link.jpg", "Thumbnail path is outside the selected scan root."},
        {drive.string(), "missing.jpg",
         "Could not read thumbnail file metadata: No such file or directory (os error 2)"},
    };
    for (const auto& [root, relative_path, message] : errors) {
        auto answer = call(root, relative_path);
        ASSERT_FALSE(answer) << relative_path;
        EXPECT_EQ(answer.error(), message) << relative_path;
    }
    // As with step(), a path refused for leaving the root leaves no row behind.
    EXPECT_FALSE(row("link.jpg"));
}

}  // namespace
