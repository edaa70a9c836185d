// A catalogue with saved scans over a small drive folder, for the cache tests: the app data
// folder and the drive are scratch folders; the engine's image service is the real one (on test
// JPEGs) and counts its calls, while Quick Look and the full decode refuse, so a broken file
// fails fast with a known message.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/connection.h"
#include "catalogue/save_scan.h"
#include "catalogue/thumbnail_records.h"
#include "image_fixtures.h"
#include "scanner/scan_records.h"
#include "thumbnails/cached_thumbnail.h"
#include "thumbnails/image_encoding.h"
#include "thumbnails/thumbnail_sources.h"

namespace cache_test {

inline constexpr const char* SCAN = "scan-a";

// Builds an entry from its path alone, with no file on the drive; the size keeps its default. The
// six texts go by position: file name, relative path, extension, modified time and two left empty.
inline scanner::ScanEntry entry_for(const std::string& relative_path,
                                    std::optional<std::string> modified_at) {
    scanner::ScanEntry entry;
    entry.set_texts({std::filesystem::path(relative_path).filename().string(),
                     relative_path,
                     thumbnails::file_extension(relative_path),
                     modified_at,
                     {},
                     {}});
    return entry;
}

class CacheFixture : public ::testing::Test {
  protected:
    testing_support::TempFolder scratch;
    std::filesystem::path data = scratch / "data";
    std::filesystem::path drive = scratch / "drive";
    // Must stay declared before `sources`, whose initialiser copies it: members are initialised in
    // declaration order. The same holds for `scratch` before `data` and `drive`.
    std::shared_ptr<std::atomic<int>> engine_calls = std::make_shared<std::atomic<int>>(0);
    thumbnails::ThumbnailSources sources = counting_sources(engine_calls);

    // Just the drive is created here; `data` is left to the code that first writes to it.
    void SetUp() override { std::filesystem::create_directories(drive); }

    util::Result<std::filesystem::path> app_data() const { return data; }

    // Starts from the default sources and replaces three of them. The lambda holds its own share
    // of the counter, so copies of the sources go on adding to the same number.
    static thumbnails::ThumbnailSources counting_sources(std::shared_ptr<std::atomic<int>> calls) {
        thumbnails::ThumbnailSources s = thumbnails::default_thumbnail_sources();
        s.imageio = [calls](const std::filesystem::path& path, std::uint32_t size,
                            std::uint8_t quality) {
            // Counted before the call, so an attempt that fails counts too.
            ++*calls;
            return thumbnails::imageio_thumbnail_for_path_with_quality(path, size, quality);
        };
        s.quicklook = [](const std::filesystem::path&, std::uint64_t, std::uint32_t, bool) {
            return util::Result<thumbnails::EncodedThumbnail>(util::fail("no Quick Look here"));
        };
        s.full_decode = [](const std::filesystem::path&, std::uint32_t) {
            return util::Result<thumbnails::EncodedThumbnail>(util::fail("no decode here"));
        };
        return s;
    }

    // Writes a file on the drive and answers its catalogue entry as the scan records it.
    scanner::ScanEntry put(const std::string& relative_path, const std::string& bytes) {
        auto path = drive / relative_path;
        std::filesystem::create_directories(path.parent_path());
        fixtures::write_file(path, bytes);
        return on_disk(relative_path);
    }

    // Size and time come from the file as it is now. If a test rewrites the file later, the entry
    // it already holds stays as it was, which is how a changed file is simulated.
    scanner::ScanEntry on_disk(const std::string& relative_path) {
        struct stat info {};
        EXPECT_EQ(::stat((drive / relative_path).c_str(), &info), 0);
        return thumbnails::scan_entry_from_disk(drive / relative_path, relative_path, info);
    }

    // An empty `root_path` means the drive. Tests with two scans give the second another root,
    // such as "/media/other". The "." folder entry goes in ahead of the given ones.
    void save_scan(const std::string& scan_id, const std::vector<scanner::ScanEntry>& entries,
                   const std::string& root_path = "") {
        scanner::ScanResult result;
        result.root_path = root_path.empty() ? drive.string() : root_path;
        result.scanned_at = "2024-03-02T08:00:00+00:00";
        scanner::ScanEntry root;
        root.set_file_name("drive");
        root.set_relative_path(".");
        root.is_directory = true;
        result.entries.push_back(root);
        for (const auto& e : entries) result.entries.push_back(e);
        auto saved = catalogue::import_catalogue_scan(data, scan_id, result, "pending");
        // A failed assertion returns from this helper alone; the calling test runs on, marked as
        // failed.
        ASSERT_TRUE(saved) << saved.error();
    }

    // Empty means that there is no row. A failed lookup also answers empty, but marks the test as
    // failed first.
    std::optional<catalogue::LocalThumbnailRecord> row(const std::string& relative_path,
                                                       const std::string& scan_id = SCAN) {
        auto found = catalogue::thumbnail_record(data, scan_id, relative_path);
        EXPECT_TRUE(found) << found.error();
        return found ? *found : std::nullopt;
    }

    // The root passed is the drive whatever the scan id, even for a scan saved under another root
    // or not saved at all.
    util::Result<thumbnails::ThumbnailOutcome> step(const scanner::ScanEntry& entry,
                                                    const std::string& scan_id = SCAN) {
        return thumbnails::generate_cached_thumbnail_for_entry(app_data(), scan_id, drive.string(),
                                                               entry, sources);
    }

    // Files directly in thumbnails/v1, by name.
    std::vector<std::string> cache_files() const {
        std::vector<std::string> names;
        // With an error code a missing folder gives an empty range instead of an exception, so no
        // cache folder reads as no files.
        std::error_code ec;
        for (const auto& item :
             std::filesystem::directory_iterator(data / "thumbnails" / "v1", ec)) {
            names.push_back(item.path().filename().string());
        }
        // Directory order is unspecified; sorted names can be compared with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace cache_test
