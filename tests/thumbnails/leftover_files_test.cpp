#include "thumbnails/leftover_files.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "image_fixtures.h"

namespace {

using testing_support::TempFolder;

constexpr pid_t LIVE = 4242;  // the one other process that runs in these cases

// Answers false even for the test's own pid. Entries with that pid must still be kept, so the
// cleanup has to recognise its own process without asking this function.
bool only_live_runs(pid_t pid) {
    return pid == LIVE;
}

TEST(RemoveLeftoverFiles, TakesOnlyWhatEndedProcessesLeft) {
    TempFolder scratch;
    const auto cache = scratch / "v1";
    const auto quicklook = scratch / "quicklook";
    std::filesystem::create_directories(cache);
    std::filesystem::create_directories(quicklook);
    const std::string own = std::to_string(::getpid());
    // [name, kept]
    const std::pair<std::string, bool> files[] = {
        {".partial-7-1-00ff00ff00ff00ff", false},
        {".partial-" + own + "-3-00ff00ff00ff00ff", true},
        {".partial-4242-1-00ff00ff00ff00ff", true},
        {".partial-", false},
        {".partial-abc-1", false},
        {".partial-12", false},
        {"0123456789abcdef.jpg", true},
        {"partial-7-1", true},
    };
    for (const auto& [name, kept] : files) fixtures::write_file(cache / name, "x");
    const std::pair<std::string, bool> folders[] = {
        {"tolvane-quicklook-7-0-00ff00ff00ff00ff", false},
        {"tolvane-quicklook-" + own + "-0-00ff00ff00ff00ff", true},
        {"tolvane-quicklook-4242-0-00ff00ff00ff00ff", true},
        {"tolvane-other-7-0", true},
    };
    for (const auto& [name, kept] : folders) {
        // The nested file makes sure that a whole folder tree is removed, not just an empty
        // folder.
        std::filesystem::create_directories(quicklook / name / "deeper");
        fixtures::write_file(quicklook / name / "deeper" / "page.png", "x");
    }
    // A file with a folder's name is no scratch folder.
    fixtures::write_file(quicklook / "tolvane-quicklook-8-0-00ff00ff00ff00ff", "x");

    auto counts = thumbnails::remove_leftover_files(cache, quicklook, only_live_runs);

    // The four files are those for pids 7 and 12 and the two without a pid; the one folder is that
    // of pid 7.
    EXPECT_EQ(counts, (thumbnails::LeftoverCounts{4, 1}));
    for (const auto& [name, kept] : files)
        EXPECT_EQ(std::filesystem::exists(cache / name), kept) << name;
    for (const auto& [name, kept] : folders) {
        EXPECT_EQ(std::filesystem::exists(quicklook / name), kept) << name;
    }
    EXPECT_TRUE(std::filesystem::exists(quicklook / "tolvane-quicklook-8-0-00ff00ff00ff00ff"));
}

// Absent folders count as having nothing to remove, and the call relies on the default process
// check.
TEST(RemoveLeftoverFiles, MissingFoldersHoldNone) {
    TempFolder scratch;
    EXPECT_EQ(thumbnails::remove_leftover_files(scratch / "no-cache", scratch / "no-quicklook"),
              thumbnails::LeftoverCounts{});
}

TEST(ProcessRuns, TellsALiveProcessFromAReapedOne) {
    EXPECT_TRUE(thumbnails::process_runs(::getpid()));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit skips the exit handlers and buffered output that the child inherited from the test
    // program.
    if (child == 0) ::_exit(0);
    int status = 0;
    // An ended child keeps its pid until it is waited for, so the check for a gone process has to
    // come after this call.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(thumbnails::process_runs(child));
}

}  // namespace
