// The catalogue reads of the thumbnail work: one entry, one session, the candidate files.
#include <gtest/gtest.h>

#include "catalogue/fixture.h"
#include "catalogue/save_scan.h"
#include "catalogue/thumbnail_records.h"

namespace {

using namespace catalogue_test;
using testing_support::TempFolder;

class ThumbnailLookupsTest : public ::testing::Test {
  protected:
    // The folder album.jpg carries the extension jpg on purpose: only its being a folder can keep
    // it out of the candidates. README covers the entry without an extension, and the mixed-case
    // names cover letter case.
    void SetUp() override {
        scanner::ScanEntry album = folder("album.jpg");
        album.set_extension("jpg");
        scanner::ScanEntry no_extension = file("README", 5);
        auto saved = catalogue::import_catalogue_scan(
            dir(), "scan",
            scan_of("/Volumes/Photos",
                    {folder("."), album, file("a.jpg", 1), file("B.JPG", 2), file("dir/x.Jpg", 3),
                     file("dir2/y.jpg", 4), file("dir/z.png", 5), no_extension}),
            "local");
        ASSERT_TRUE(saved) << saved.error();
    }

    // Paths stay in the order the catalogue returned them, since the callers compare order too.
    std::vector<std::string> candidates(const std::vector<std::string>& extensions) {
        auto found = catalogue::list_scan_thumbnail_candidates(dir(), "scan", extensions);
        EXPECT_TRUE(found) << found.error();
        std::vector<std::string> paths;
        if (found) {
            for (const auto& entry : *found) paths.emplace_back(entry.relative_path());
        }
        return paths;
    }

    const std::filesystem::path& dir() const { return temp_.path(); }

    TempFolder temp_;
};

TEST_F(ThumbnailLookupsTest, ScanEntryMatchesThePathExactly) {
    struct Case {
        const char* path;
        bool found;
    };
    for (const Case& c : {Case{"dir/x.Jpg", true}, Case{"dir/x.jpg", false},
                          Case{"album.jpg", true}, Case{".", false}, Case{"", false}}) {
        auto entry = catalogue::scan_entry(dir(), "scan", c.path);
        ASSERT_TRUE(entry) << entry.error();
        EXPECT_EQ(entry->has_value(), c.found) << c.path;
        if (entry->has_value()) {
            EXPECT_EQ((*entry)->relative_path(), c.path);
        }
    }
    auto other_scan = catalogue::scan_entry(dir(), "other", "a.jpg");
    ASSERT_TRUE(other_scan) << other_scan.error();
    EXPECT_FALSE(other_scan->has_value());
}

// An unknown id succeeds with an empty optional, so callers must check both levels before reading
// the session.
TEST_F(ThumbnailLookupsTest, ScanSession) {
    auto session = catalogue::scan_session(dir(), "scan");
    ASSERT_TRUE(session) << session.error();
    ASSERT_TRUE(session->has_value());
    EXPECT_EQ((*session)->root_path, "/Volumes/Photos");
    auto missing = catalogue::scan_session(dir(), "missing");
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_FALSE(missing->has_value());
}

// In byte order B precedes a, and dir/ precedes dir2/ because the slash sorts before 2. Stored
// extensions match whatever their case, but the wanted ones must be given in lower case: "JPG"
// finds nothing. Naming png twice doesn't repeat its file.
TEST_F(ThumbnailLookupsTest, CandidatesAreFilesWithAGivenExtensionInByteOrder) {
    EXPECT_EQ(candidates({"jpg"}),
              (std::vector<std::string>{"B.JPG", "a.jpg", "dir/x.Jpg", "dir2/y.jpg"}));
    EXPECT_EQ(candidates({"png", "jpg", "png"}),
              (std::vector<std::string>{"B.JPG", "a.jpg", "dir/x.Jpg", "dir/z.png", "dir2/y.jpg"}));
    EXPECT_TRUE(candidates({"JPG"}).empty());
    EXPECT_TRUE(candidates({"txt"}).empty());
}

}  // namespace
