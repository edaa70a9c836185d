/*
 * Covers the thumbnail cache from key to file: how the fields of a key become a hashed file name,
 * how a cached picture is looked up, and how a cache file is written. The lookup tests first put
 * rows in the catalogue and files on disk, then read both back through the single and the batch
 * call, which treat a missing file as no thumbnail but an unreadable one as an error. The write
 * tests work on plain folders and check that a file is replaced whole, even while other threads
 * read it.
 */
#include "thumbnails/thumbnail_cache.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "cache_fixture.h"
#include "util/base64.h"

namespace {

using cache_test::CacheFixture;
using cache_test::entry_for;
using cache_test::SCAN;

// Puts the separator before each field but the first, so an empty last field still leaves its NUL:
// {"1234", ""} gives five bytes. The NUL is added as a char because a plain literal would end
// there.
std::string nul_joined(std::initializer_list<std::string> fields) {
    std::string out;
    bool first = true;
    for (const auto& field : fields) {
        if (!first) out += '\0';
        out += field;
        first = false;
    }
    return out;
}

TEST(ThumbnailCacheNames, HashFixedVectors) {
    // Names are sixteen hex digits and ".jpg". The last two keys differ just in the time field,
    // which is enough to give another file.
    const std::pair<std::string, std::string> cases[] = {
        {"", "cbf29ce484222325.jpg"},
        {"a", "af63dc4c8601ec8c.jpg"},
        {"foobar", "85944171f73967e8.jpg"},
        // a hash below 2^60 keeps its leading zeros
        {"key-8500", "007fa7e5ce13700c.jpg"},
        {nul_joined({"/media/drive", "photos/a.jpg", "640", "thumbnail-v3", "1234", ""}),
         "5ffe67b99a97bdaf.jpg"},
        {nul_joined({"/media/drive", "photos/a.jpg", "640", "thumbnail-v3", "1234",
                     "2024-03-01T10:00:00+00:00"}),
         "88f3d6b4cee72583.jpg"},
    };
    for (const auto& [key, name] : cases)
        EXPECT_EQ(thumbnails::thumbnail_cache_file_name(key), name);
}

TEST(ThumbnailCacheNames, KeyFields) {
    // An unknown time leaves exactly one NUL after the size.
    EXPECT_EQ(thumbnails::thumbnail_cache_key("/media/drive", "photos/a.jpg", 640, "thumbnail-v3",
                                              1234, std::nullopt),
              nul_joined({"/media/drive", "photos/a.jpg", "640", "thumbnail-v3", "1234", ""}));
    EXPECT_EQ(thumbnails::thumbnail_cache_key("/media/drive", "photos/a.jpg", 640, "thumbnail-v3",
                                              1234, "2024-03-01T10:00:00+00:00"),
              nul_joined({"/media/drive", "photos/a.jpg", "640", "thumbnail-v3", "1234",
                          "2024-03-01T10:00:00+00:00"}));
    // Invalid UTF-8 in the source is replaced by U+FFFD before hashing.
    auto bad = thumbnails::thumbnail_cache_key("/media/\xff drive", "a.jpg", 1800, "preview-v2", 7,
                                               std::nullopt);
    // The one bad byte becomes the three bytes EF BF BD, so both sources give one key and share a
    // cache file. The space after each escape also ends it; a "d" there would be read as another
    // hex digit.
    EXPECT_EQ(bad, thumbnails::thumbnail_cache_key("/media/\xEF\xBF\xBD drive", "a.jpg", 1800,
                                                   "preview-v2", 7, std::nullopt));
    EXPECT_EQ(thumbnails::thumbnail_cache_file_name(bad), "108b131d7e142475.jpg");
}

TEST(ThumbnailCacheNames, PathLiesInV1AndNeedsTheAppDataFolder) {
    // The fields match the last vector above, so the same 88f3d6b4cee72583 comes back, now under
    // thumbnails/v1.
    auto path = thumbnails::local_thumbnail_cache_path_with_dimension(
        std::filesystem::path("/data"), "/media/drive",
        entry_for("photos/a.jpg", "2024-03-01T10:00:00+00:00"), 1234, 640, "thumbnail-v3");
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, "/data/thumbnails/v1/88f3d6b4cee72583.jpg");

    auto failed = thumbnails::local_thumbnail_cache_path_with_dimension(
        util::fail("no home"), "/media/drive", entry_for("a.jpg", std::nullopt), 1, 640,
        "thumbnail-v3");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Could not resolve app data folder: no home");
}

class CachedLookups : public CacheFixture {
  protected:
    // A ready row for `relative_path` whose cache file holds `bytes` (unless empty).
    std::filesystem::path ready(const std::string& relative_path, const std::string& bytes,
                                std::optional<std::uint16_t> orientation = std::nullopt) {
        // For "a.jpg" this is a.jpg.jpg and not a hashed name, which works because the lookup
        // opens the path stored in the row.
        auto path = data / "thumbnails" / "v1" / (relative_path + ".jpg");
        std::filesystem::create_directories(path.parent_path());
        if (!bytes.empty()) fixtures::write_file(path, bytes);
        auto written = catalogue::upsert_thumbnail_record(
            data, SCAN, relative_path, path.string(), "image/png",
            static_cast<std::int64_t>(bytes.size()), 10, std::nullopt, orientation);
        // EXPECT and not ASSERT: a failed ASSERT returns without a value, which does not compile
        // in a function that returns a path.
        EXPECT_TRUE(written) << written.error();
        return path;
    }
};

TEST_F(CachedLookups, AnswerOnlyReadyRowsWhoseFileExists) {
    // d.jpg is in the scan but gets no thumbnail row, while missing.jpg below is not in the scan
    // at all.
    save_scan(SCAN, {entry_for("a.jpg", std::nullopt), entry_for("b.jpg", std::nullopt),
                     entry_for("c.jpg", std::nullopt), entry_for("d.jpg", std::nullopt)});
    ready("a.jpg", "AAAA", 6);
    ready("b.jpg", "");  // ready, but the file is gone
    ASSERT_TRUE(catalogue::upsert_thumbnail_status(data, SCAN, "c.jpg", "failed", "broken", 1,
                                                   std::nullopt));

    auto one = thumbnails::local_thumbnail_from_cache(app_data(), SCAN, "a.jpg");
    ASSERT_TRUE(one) << one.error();
    // The outer result tells whether the lookup worked, the inner optional whether there is a
    // thumbnail.
    ASSERT_TRUE(*one);
    EXPECT_EQ(**one, (thumbnails::ScanThumbnail{"image/png", util::base64_encode("AAAA"), 4, 6}));
    for (const char* nothing : {"b.jpg", "c.jpg", "d.jpg", "missing.jpg"}) {
        auto none = thumbnails::local_thumbnail_from_cache(app_data(), SCAN, nothing);
        ASSERT_TRUE(none) << none.error();
        EXPECT_FALSE(*none) << nothing;
    }

    // Paths without a usable thumbnail are left out, and a.jpg, asked for twice, is answered once.
    // Callers must match by relative_path, since positions in the answer do not follow the list.
    auto many = thumbnails::local_thumbnails_from_cache(
        app_data(), SCAN, {"d.jpg", "a.jpg", "b.jpg", "c.jpg", "a.jpg", "missing.jpg"});
    ASSERT_TRUE(many) << many.error();
    ASSERT_EQ(many->size(), 1u);
    EXPECT_EQ((*many)[0].relative_path, "a.jpg");
    std::string json;
    thumbnails::write_json(json, (*many)[0]);
    EXPECT_EQ(json, R"({"relativePath":"a.jpg","thumbnail":{"contentType":"image/png",)"
                    R"("dataBase64":"QUFBQQ==","sizeBytes":4,"orientation":6}})");
}

// /proc/self/mem is a regular file whose first page cannot be read, even by root.
inline const std::filesystem::path UNREADABLE = "/proc/self/mem";

TEST_F(CachedLookups, AnUnreadableFileFailsTheWholeBatch) {
    save_scan(SCAN, {entry_for("a.jpg", std::nullopt), entry_for("b.jpg", std::nullopt)});
    ready("a.jpg", "AAAA");
    ASSERT_TRUE(catalogue::upsert_thumbnail_record(data, SCAN, "b.jpg", UNREADABLE.string(),
                                                   "image/jpeg", 1, 1, std::nullopt, std::nullopt));
    // a.jpg is readable, so its absence from the answer shows that no partial list is handed back.
    auto many = thumbnails::local_thumbnails_from_cache(app_data(), SCAN, {"a.jpg", "b.jpg"});
    ASSERT_FALSE(many);
    EXPECT_EQ(many.error().rfind("Could not read local thumbnail /proc/self/mem: ", 0), 0u)
        << many.error();
    auto one = thumbnails::local_thumbnail_from_cache(app_data(), SCAN, "b.jpg");
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error(), many.error());
}

TEST(CachedLookupsWithoutCatalogue, EmptyListAnswersEmptyWithoutOpeningTheCatalogue) {
    // A file where the app data folder should be: the catalogue cannot be opened.
    testing_support::TempFolder scratch;
    fixtures::write_file(scratch / "data", "not a folder");
    util::Result<std::filesystem::path> data = scratch / "data";
    auto empty = thumbnails::local_thumbnails_from_cache(data, SCAN, {});
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(empty->empty());
    // One path is enough to need the catalogue, which proves that the empty list above succeeded
    // without it.
    auto one = thumbnails::local_thumbnails_from_cache(data, SCAN, {"a.jpg"});
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error().rfind("Could not create app data folder ", 0), 0u) << one.error();
}

TEST_F(CachedLookups, ListsBeyondTheOneStatementLimitAreReadInChunks) {
    save_scan(SCAN, {});
    std::vector<std::string> at_limit(32765, "x.jpg");
    // Distinct paths, "0" to "32764", so that dropping duplicates cannot shrink the list below the
    // limit. None is in the scan; only success counts.
    for (std::size_t i = 0; i < at_limit.size(); ++i) at_limit[i] = std::to_string(i);
    auto fits = thumbnails::local_thumbnails_from_cache(app_data(), SCAN, at_limit);
    EXPECT_TRUE(fits) << fits.error();
    at_limit.push_back("one more");
    auto one_more = thumbnails::local_thumbnails_from_cache(app_data(), SCAN, at_limit);
    EXPECT_TRUE(one_more) << one_more.error();
}

TEST(CacheFileWrites, ReplaceByRenameAndLeaveNoTemporaryFile) {
    testing_support::TempFolder scratch;
    auto path = scratch / "thumbnails" / "v1" / "0123456789abcdef.jpg";
    ASSERT_TRUE(thumbnails::write_cache_file(path, "first", "folder: ", "write: "));
    EXPECT_EQ(fixtures::read_file(path), "first");
    ASSERT_TRUE(thumbnails::write_cache_file(path, "second!", "folder: ", "write: "));
    EXPECT_EQ(fixtures::read_file(path), "second!");
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(path.parent_path())) {
        names.push_back(item.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"0123456789abcdef.jpg"});

    // A folder where the file should go: the rename fails, the message is the caller's, and
    // the temporary file is gone.
    auto blocked = scratch / "thumbnails" / "v1" / "fedcba9876543210.jpg";
    std::filesystem::create_directories(blocked / "inside");
    auto failed = thumbnails::write_cache_file(blocked, "x", "folder: ", "write: ");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().rfind("write: " + blocked.string() + ": ", 0), 0u) << failed.error();
    // The two entries are the cache file and the blocking folder; "inside" is not counted because
    // the iterator stays on one level. A third would be a left-over temporary file.
    std::size_t count = 0;
    for (const auto& item : std::filesystem::directory_iterator(path.parent_path())) {
        (void)item;
        ++count;
    }
    EXPECT_EQ(count, 2u);

    // The folder cannot be made: a file stands where "v1" would be.
    fixtures::write_file(scratch / "plain", "x");
    auto no_folder =
        thumbnails::write_cache_file(scratch / "plain" / "v1" / "a.jpg", "x", "folder: ", "w: ");
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error().rfind("folder: " + (scratch / "plain" / "v1").string() + ": ", 0),
              0u)
        << no_folder.error();
}

TEST(CacheFileWrites, ConcurrentReadersSeeOnlyWholeFiles) {
    testing_support::TempFolder scratch;
    auto path = scratch / "v1" / "0123456789abcdef.jpg";
    // The two lengths are the only ones a whole file can have, so a read of any other length
    // caught a half-written file.
    const std::string small(1000, 's');
    const std::string large(400'000, 'L');
    // Written before the readers start, so a file found missing at any later moment counts as a
    // gap in the replacement.
    ASSERT_TRUE(thumbnails::write_cache_file(path, small, "f: ", "w: "));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!done) {
                auto got = thumbnails::thumbnail_from_cache_path(path, "image/jpeg", std::nullopt);
                if (!got || !*got) {
                    ++torn;
                    continue;
                }
                ++reads;
                if ((*got)->size_bytes != small.size() && (*got)->size_bytes != large.size()) {
                    ++torn;
                }
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        // i = 0 writes large over small and i = 1 small over large, so each round changes the
        // length.
        ASSERT_TRUE(thumbnails::write_cache_file(path, i % 2 ? small : large, "f: ", "w: "));
    }
    // Must come before the joins: the readers loop until they see it.
    done = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(torn, 0);
    // Without this the test would pass even if no reader had ever read a file.
    EXPECT_GT(reads, 0);
}

}  // namespace
