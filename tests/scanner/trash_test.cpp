/*
 * Runs move_duplicate_files_to_trash on a small drive built in a temporary folder and checks the
 * outcome in three places: the results it returns for the items, the .trashinfo records in the
 * Trash folder, and the audit log in the app data folder. The fixture builds a new drive for each
 * test, while the home Trash is shared by the whole process, so checks on it look up particular
 * paths instead of counting records.
 */
#include "scanner/trash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "drive_fixture.h"

namespace scanner {
namespace {

using drive_testing::LoopMount;
using drive_testing::read_file;
using drive_testing::write_file;
using testing_support::TempFolder;

// GLib reads HOME and XDG_DATA_HOME once per process, so they are pointed at a folder of this
// process before any test runs: the real user's Trash is never touched.
class TrashHome {
  public:
    TrashHome() {
        ::setenv("HOME", folder_.path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
    }
    std::filesystem::path trash() const { return folder_ / "data/Trash"; }

  private:
    TempFolder folder_;
};
// At namespace scope this is constructed before main starts the tests; made inside a test it could
// come after GLib's first read of the environment.
const TrashHome TRASH_HOME;

// The Path= of every .trashinfo record in a Trash folder.
std::set<std::string> trashed_paths(const std::filesystem::path& trash) {
    std::set<std::string> paths;
    std::error_code error;
    for (const auto& info : std::filesystem::directory_iterator(trash / "info", error)) {
        std::string text = read_file(info.path());
        // The leading newline ties the match to the start of a line. The value begins six
        // characters after it, and the search for its end starts at at + 1, or it would find the
        // same newline again. If no newline follows, end is npos and substr stops at the end of
        // the text.
        std::size_t at = text.find("\nPath=");
        if (at == std::string::npos) continue;
        std::size_t end = text.find('\n', at + 1);
        std::string escaped = text.substr(at + 6, end - at - 6);
        std::string path;
        for (std::size_t i = 0; i < escaped.size(); ++i) {
            // Paths in the records are percent-encoded. In a%20b the escape is met at i = 1, "20"
            // read in base 16 gives 32, a space, and i moves to 3 so that the loop goes on with
            // the b at 4. A percent sign without two characters after it is copied as it is.
            if (escaped[i] == '%' && i + 2 < escaped.size()) {
                path.push_back(static_cast<char>(std::stoi(escaped.substr(i + 1, 2), nullptr, 16)));
                i += 2;
            } else {
                path.push_back(escaped[i]);
            }
        }
        paths.insert(path);
    }
    return paths;
}

// lstat looks at the link itself: a dangling link counts as present, and a moved link counts as
// gone even while its target still exists.
bool is_there(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

std::vector<nlohmann::ordered_json> audit_lines(const std::filesystem::path& app_data) {
    std::vector<nlohmann::ordered_json> lines;
    std::string text = read_file(app_data / "duplicate-cleanup-audit.jsonl");
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        lines.push_back(nlohmann::ordered_json::parse(text.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

class MoveDuplicateFilesToTrash : public ::testing::Test {
  protected:
    void SetUp() override {
        // canonical needs an existing path, so it is applied to the temporary folder before Drive
        // is made. With links resolved, root_ joined with a relative path equals the originalPath
        // expected in the log.
        root_ = std::filesystem::canonical(drive_.path()) / "Drive";
        std::filesystem::create_directories(root_ / "Photos/Album");
        write_file(root_ / "Photos/a.jpg", "a");
        write_file(root_ / "Photos/b.jpg", "b");
        write_file(root_ / "Photos/Album/c.jpg", "c");
        write_file(drive_ / "outside.jpg", "o");
        ::symlink((root_ / "Photos/b.jpg").c_str(), (root_ / "link-inside").c_str());
        ::symlink((drive_ / "outside.jpg").c_str(), (root_ / "link-outside").c_str());
        ::symlink((root_ / "gone").c_str(), (root_ / "link-dangling").c_str());
        ::symlink(drive_.path().c_str(), (root_ / "dir-outside").c_str());
        ::mkfifo((root_ / "pipe").c_str(), 0644);
        app_data_ = app_folder_ / "app";
    }

    util::Result<TrashMoveResult> move(const std::vector<std::string>& paths) {
        return move_duplicate_files_to_trash(app_data_, root_.string(), paths);
    }

    TempFolder drive_;
    TempFolder app_folder_;
    std::filesystem::path root_;
    std::filesystem::path app_data_;
};

TEST_F(MoveDuplicateFilesToTrash, MovesItemsInsideTheRootAndRefusesTheRest) {
    const std::string outside = "Refusing to move a path outside the selected drive root.";
    const std::string not_movable = "Only existing files or folders can be moved to Trash.";
    struct Case {
        std::string relative;
        std::string error;  // empty: moved
        std::string moved;  // the originalPath, below the root
    };
    // All cases go into one call, in this order. The first moves a.jpg, which is why the same path
    // fails in the second, so reordering the rows changes what they should expect.
    const Case cases[] = {
        {"Photos/a.jpg", "", "Photos/a.jpg"},
        {"Photos/a.jpg", not_movable, ""},  // already gone
        {"/Photos//Album/", "", "Photos/Album"},
        {"link-inside", "", "link-inside"},  // the link, not the file it names
        {"link-outside", "", "link-outside"},
        {"link-dangling", "", "link-dangling"},
        {"dir-outside/outside.jpg", outside, ""},
        {"Photos/../Photos/b.jpg", "Thumbnail path cannot contain parent directory segments.", ""},
        {".", outside, ""},
        {"", outside, ""},
        {"missing.jpg", not_movable, ""},
        {"pipe", not_movable, ""},
    };
    std::vector<std::string> paths;
    for (const Case& c : cases) paths.push_back(c.relative);

    util::Result<TrashMoveResult> result = move(paths);
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(result->items.size(), std::size(cases));
    std::set<std::string> expected_trash;
    std::vector<nlohmann::ordered_json> expected_lines;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const TrashMoveItemResult& item = result->items[i];
        // The item repeats the path as it was asked for, while the log's originalPath is tidied:
        // /Photos//Album/ stays so here and becomes Photos/Album below the root there.
        EXPECT_EQ(item.relative_path, c.relative);
        EXPECT_EQ(item.status, c.error.empty() ? "moved" : "failed") << c.relative;
        EXPECT_EQ(item.error.value_or(""), c.error) << c.relative;
        if (c.error.empty()) {
            std::string original = (root_ / c.moved).string();
            expected_trash.insert(original);
            EXPECT_FALSE(is_there(original)) << c.relative;
            expected_lines.push_back({{"rootPath", root_.string()},
                                      {"relativePath", c.relative},
                                      {"originalPath", original}});
        }
    }
    // The five are a.jpg, the Album folder and the three links. The other seven of the twelve
    // cases fail without stopping the moves that come after them.
    EXPECT_EQ(result->moved, 5u);
    EXPECT_EQ(result->failed, std::size(cases) - 5);
    std::set<std::string> trashed = trashed_paths(TRASH_HOME.trash());
    for (const std::string& original : expected_trash)
        EXPECT_EQ(trashed.count(original), 1u) << original;
    // Nothing else moved: the link targets and the file outside stay where they were.
    EXPECT_TRUE(is_there(root_ / "Photos/b.jpg"));
    EXPECT_TRUE(is_there(drive_ / "outside.jpg"));
    EXPECT_TRUE(is_there(root_ / "pipe"));
    EXPECT_EQ(trashed.count((root_ / "Photos/b.jpg").string()), 0u);

    // One line per moved item, keys in order, movedAt in the native form.
    std::vector<nlohmann::ordered_json> lines = audit_lines(app_data_);
    ASSERT_EQ(lines.size(), expected_lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : lines[i].items()) keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"movedAt", "rootPath", "relativePath",
                                                  "originalPath"}));
        std::string moved_at = lines[i]["movedAt"];
        EXPECT_TRUE(moved_at.ends_with("+00:00")) << moved_at;
        // The time differs between runs, so once its form is checked it is taken out and the rest
        // is compared whole. The log has to follow the input order, in which expected_lines was
        // filled.
        lines[i].erase("movedAt");
        EXPECT_EQ(lines[i], expected_lines[i]);
    }
}

// An empty list succeeds even when the root is missing, while a single path is enough for a bad
// root to fail the whole call instead of one item.
TEST_F(MoveDuplicateFilesToTrash, FailsAsAWholeOnlyForTheRoot) {
    util::Result<TrashMoveResult> empty =
        move_duplicate_files_to_trash(app_data_, (drive_ / "missing").string(), {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->moved + empty->failed + empty->items.size(), 0u);
    EXPECT_FALSE(is_there(app_data_));  // an empty list touches nothing

    for (const std::filesystem::path& root : {drive_ / "missing", root_ / "Photos/a.jpg"}) {
        util::Result<TrashMoveResult> result =
            move_duplicate_files_to_trash(app_data_, root.string(), {"a.jpg"});
        ASSERT_FALSE(result) << root;
        EXPECT_EQ(result.error(), "Drive root folder does not exist.");
    }
}

// The log keeps the root as it was given in rootPath, but originalPath names the real location
// with the link resolved, so the two need not share a prefix.
TEST_F(MoveDuplicateFilesToTrash, AcceptsARootGivenThroughALink) {
    ::symlink(root_.c_str(), (drive_ / "drive-link").c_str());
    std::string given = (drive_ / "drive-link").string();
    util::Result<TrashMoveResult> result =
        move_duplicate_files_to_trash(app_data_, given, {"Photos/a.jpg"});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->items[0].error.value_or(""), "");
    std::vector<nlohmann::ordered_json> lines = audit_lines(app_data_);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["rootPath"], given);
    EXPECT_EQ(lines[0]["originalPath"], (root_ / "Photos/a.jpg").string());
}

TEST_F(MoveDuplicateFilesToTrash, AppendsToAnExistingLog) {
    std::filesystem::create_directories(app_data_);
    write_file(app_data_ / "duplicate-cleanup-audit.jsonl", "{\"earlier\":1}\n");
    // Two separate calls each open the log anew; three lines at the end show that neither cut off
    // what was there before.
    ASSERT_TRUE(move({"Photos/a.jpg"}));
    ASSERT_TRUE(move({"Photos/b.jpg"}));
    std::vector<nlohmann::ordered_json> lines = audit_lines(app_data_);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], nlohmann::ordered_json({{"earlier", 1}}));
    EXPECT_EQ(lines[2]["relativePath"], "Photos/b.jpg");
}

// A log that cannot be opened fails the items, not the call: the result still holds a value and
// each item carries the log's error. The log has to be open before the first move, or a.jpg would
// be in the Trash with no record of it.
TEST_F(MoveDuplicateFilesToTrash, MovesNothingWhenTheLogCannotBeOpened) {
    std::filesystem::path blocked_folder = app_folder_ / "file";
    write_file(blocked_folder, "not a folder");
    std::filesystem::path log_is_folder = app_folder_ / "other";
    // A folder with the log's own name lets the creation of the app data folder succeed, so the
    // failure comes from opening the log.
    std::filesystem::create_directories(log_is_folder / "duplicate-cleanup-audit.jsonl");
    struct Case {
        util::Result<std::filesystem::path> app_data;
        std::string prefix;
    };
    const Case cases[] = {
        {util::fail("No home folder."), "Could not locate app data folder: No home folder."},
        {blocked_folder / "app", "Could not create duplicate cleanup audit folder " +
                                     (blocked_folder / "app").string() +
                                     ": Not a directory (os error 20)"},
        {log_is_folder, "Could not open duplicate cleanup audit log " +
                            (log_is_folder / "duplicate-cleanup-audit.jsonl").string() +
                            ": Is a directory (os error 21)"},
    };
    for (const Case& c : cases) {
        // With a working log the second path would be refused for its parent segment. Here it gets
        // the same log error as the first, so that error takes precedence over the checks on a
        // path.
        util::Result<TrashMoveResult> result =
            move_duplicate_files_to_trash(c.app_data, root_.string(), {"Photos/a.jpg", "a/../b"});
        ASSERT_TRUE(result) << c.prefix;
        EXPECT_EQ(result->moved, 0u);
        EXPECT_EQ(result->failed, 2u);
        for (const TrashMoveItemResult& item : result->items) {
            EXPECT_EQ(item.status, "failed");
            EXPECT_EQ(item.error.value_or(""), c.prefix);
        }
        EXPECT_TRUE(is_there(root_ / "Photos/a.jpg"));
    }
}

TEST_F(MoveDuplicateFilesToTrash, WritesTheResultInKeyOrder) {
    TrashMoveResult result{1, 1, {{"a", "moved", std::nullopt}, {"b", "failed", "No."}}};
    std::string json;
    write_json(json, result);
    EXPECT_EQ(json, R"({"moved":1,"failed":1,"items":[{"relativePath":"a","status":"moved",)"
                    R"("error":null},{"relativePath":"b","status":"failed","error":"No."}]})");
}

TEST_F(MoveDuplicateFilesToTrash, UsesTheDrivesOwnTrashFolder) {
    // The mounted image is a file system of its own. GLib trashes such a file in a folder at the
    // top of its mount, so the item is not expected in the home Trash here.
    LoopMount drive(drive_ / "image.ext4", drive_ / "Mounted", "Mounted");
    if (!drive.skip_reason().empty()) GTEST_SKIP() << drive.skip_reason();
    std::filesystem::path mounted = std::filesystem::canonical(drive_ / "Mounted");
    write_file(mounted / "copy.jpg", "x");
    util::Result<TrashMoveResult> result =
        move_duplicate_files_to_trash(app_data_, mounted.string(), {"copy.jpg"});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->items[0].error.value_or(""), "");
    // This folder is named after the numeric user id, such as .Trash-1000 for user 1000.
    std::filesystem::path own_trash = mounted / (".Trash-" + std::to_string(::getuid()));
    EXPECT_TRUE(is_there(own_trash / "files/copy.jpg"));
    // The drive's own records name the item relative to the drive's top folder.
    std::set<std::string> recorded = trashed_paths(own_trash);
    EXPECT_TRUE(recorded.count("copy.jpg") || recorded.count((mounted / "copy.jpg").string()));
    EXPECT_FALSE(is_there(mounted / "copy.jpg"));
}
}  // namespace
}  // namespace scanner
