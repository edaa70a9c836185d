// The cache commands through the dispatcher: where they run, how arguments are refused, and the
// answers that do not depend on images.
#include "lib/thumbnail_cache_commands.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "catalogue/fixture.h"
#include "catalogue/save_scan.h"
#include "catalogue/thumbnail_records.h"
#include "lib/commands.h"
#include "support/fake_app.h"

namespace {

using testing_support::Answer;
using testing_support::FakeApp;
using testing_support::make_invocation;
using testing_support::TempFolder;

// Fits commands of both kinds: one that answers inside the dispatch leaves the pool empty and
// run_all has nothing to do. The pool must be run before the return, because the answer is filled
// in by the queued work and is a local of this function.
Answer dispatch(FakeApp& app, const char* command, const char* args) {
    Answer answer;
    auto invocation = make_invocation(command, args, answer);
    EXPECT_TRUE(lib::dispatch_command(app, invocation)) << command;
    app.run_all();
    EXPECT_TRUE(answer.answered) << command;
    return answer;
}

TEST(ThumbnailCacheCommands, EmptyListsAnswerEmptyEvenWithoutACatalogue) {
    TempFolder scratch;
    FakeApp app;
    // A file where the app data folder should be: the catalogue cannot be opened.
    { std::ofstream(scratch.path() / "data") << "x"; }
    app.data_dir = scratch.path() / "data";
    for (const char* command : {"get_local_thumbnails", "get_local_display_thumbnails",
                                "repair_local_display_thumbnails"}) {
        // With no paths there is nothing to look up, so the reply comes before the catalogue is
        // opened. The same command with one path, just below, has to open it and fails, which
        // shows that the blocked folder really is in the way.
        auto answer = dispatch(app, command, R"({"scanId":"s","relativePaths":[]})");
        EXPECT_TRUE(answer.ok) << command << ": " << answer.json;
        EXPECT_EQ(answer.json, "[]") << command;
        auto failed = dispatch(app, command, R"({"scanId":"s","relativePaths":["a.jpg"]})");
        EXPECT_FALSE(failed.ok) << command;
        // A search with rfind that may only match at position 0 is a test for a prefix; what
        // follows the prefix is left open.
        EXPECT_EQ(failed.value().get<std::string>().rfind("Could not create app data folder ", 0),
                  0u)
            << failed.json;
    }
}

TEST(ThumbnailCacheCommands, AnswerNullOrSummariesForAnEmptyCatalogue) {
    TempFolder scratch;
    FakeApp app;
    app.data_dir = scratch.path();
    struct Case {
        const char* command;
        const char* args;
        const char* json;
    };
    // A scan or path without rows is an ordinary state here, not an error. The preview command
    // answers null even though its root folder does not exist.
    const Case cases[] = {
        {"get_local_thumbnail", R"({"scanId":"s","relativePath":"a.jpg"})", "null"},
        {"get_or_generate_local_preview",
         R"({"scanId":"s","rootPath":"/nowhere","relativePath":"a.jpg"})", "null"},
        {"clear_local_thumbnails", R"({"scanId":"s"})", "null"},
        {"compact_local_thumbnails_for_scan", R"({"scanId":"s"})",
         R"({"total":0,"compacted":0,"skipped":0,"failed":0,"beforeBytes":0,"afterBytes":0})"},
    };
    for (const auto& c : cases) {
        auto answer = dispatch(app, c.command, c.args);
        EXPECT_TRUE(answer.ok) << c.command << ": " << answer.json;
        EXPECT_EQ(answer.json, c.json) << c.command;
    }
    // Given the same arguments as the preview case above, this command rejects the missing root
    // instead of answering null, so callers must handle the two differently.
    auto missing_root = dispatch(app, "get_or_generate_local_thumbnail",
                                 R"({"scanId":"s","rootPath":"/nowhere","relativePath":"a.jpg"})");
    EXPECT_FALSE(missing_root.ok);
    EXPECT_EQ(missing_root.value(), "Thumbnail root folder does not exist.");
}

TEST(ThumbnailCacheCommands, BatchReadsTakeMorePathsThanOneStatementHolds) {
    TempFolder scratch;
    FakeApp app;
    app.data_dir = scratch.path();
    // Rows for the first path and for one far past the first statement's share.
    const char* kept[] = {"p00000.jpg", "p39999.jpg"};
    auto saved = catalogue::import_catalogue_scan(
        scratch.path(), "s1",
        catalogue_test::scan_of("/drive",
                                {catalogue_test::folder("."), catalogue_test::file(kept[0], 4),
                                 catalogue_test::file(kept[1], 4)}),
        "local");
    ASSERT_TRUE(saved) << saved.error();
    for (const char* path : kept) {
        const auto cache = scratch.path() / (std::string("cache-") + path);
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before its row is written. Its text is no real image, and the read below still answers
        // the row.
        std::ofstream(cache) << "jpeg";
        auto row =
            catalogue::upsert_thumbnail_record(scratch.path(), "s1", path, cache.string(),
                                               "image/jpeg", 4, 4, std::nullopt, std::nullopt);
        ASSERT_TRUE(row) << row.error();
    }
    nlohmann::json paths = nlohmann::json::array();
    // A name such as p00000.jpg takes ten characters and the terminating zero, so sixteen bytes
    // are enough for every index used.
    char name[16];
    for (int i = 0; i < 40000; ++i) {
        std::snprintf(name, sizeof name, "p%05d.jpg", i);
        paths.push_back(name);
    }
    paths.push_back(kept[0]);  // a path given twice is answered once
    auto args = [&](const char* scan) {
        return nlohmann::json{{"scanId", scan}, {"relativePaths", paths}}.dump();
    };

    // The string made by args lives until the end of this statement, and dispatch runs the pool to
    // its end before returning, so the pointer stays valid for as long as the command needs it.
    auto local = dispatch(app, "get_local_thumbnails", args("s1").c_str());
    ASSERT_TRUE(local.ok) << local.json.substr(0, 200);
    std::vector<std::string> answered;
    for (const auto& item : local.value()) answered.push_back(item["relativePath"]);
    // Sorted first because the test does not fix the order of the answers. Of 40001 paths given,
    // two have rows, and the repeated first path must not add a third item.
    std::sort(answered.begin(), answered.end());
    EXPECT_EQ(answered, (std::vector<std::string>{kept[0], kept[1]}));
    // The other batch reads share the read; a scan without rows answers nothing, in full.
    for (const char* command : {"get_local_display_thumbnails", "repair_local_display_thumbnails",
                                "get_cloud_thumbnails"}) {
        auto answer = dispatch(app, command, args("s2").c_str());
        EXPECT_TRUE(answer.ok) << command << ": " << answer.json.substr(0, 200);
        EXPECT_EQ(answer.json, "[]") << command;
    }
}

TEST(ThumbnailCacheCommands, RunWhereTheTableSaysAndRefuseBadArguments) {
    FakeApp app;
    for (const char* command : {"get_or_generate_local_preview", "get_local_display_thumbnails",
                                "repair_local_display_thumbnails", "clear_local_thumbnails",
                                "compact_local_thumbnails_for_scan"}) {
        Answer answer;
        // The id is a number instead of a string, and the commands in this list notice that only
        // once their work runs. An answer already present after the dispatch would mean that the
        // command ran on the calling thread.
        auto invocation = make_invocation(command, R"({"scanId":7})", answer);
        ASSERT_TRUE(lib::dispatch_command(app, invocation));
        EXPECT_FALSE(answer.answered) << command;  // waits on the pool
        // Runs one piece of work per command, so the check for an empty pool in the loop below
        // also shows that none of these commands queued more than one.
        ASSERT_TRUE(app.run_next());
        ASSERT_TRUE(answer.answered);
        EXPECT_FALSE(answer.ok) << command;
    }
    for (const char* command :
         {"get_local_thumbnail", "get_local_thumbnails", "get_or_generate_local_thumbnail"}) {
        Answer answer;
        // Here the id is right but the path or list of paths is missing, and the refusal comes
        // without the pool having run.
        auto invocation = make_invocation(command, R"({"scanId":"s"})", answer);
        ASSERT_TRUE(lib::dispatch_command(app, invocation));
        EXPECT_TRUE(answer.answered) << command;  // answered inside the dispatch
        EXPECT_FALSE(answer.ok) << command;
        EXPECT_TRUE(app.pool.empty());
    }
}

}  // namespace
