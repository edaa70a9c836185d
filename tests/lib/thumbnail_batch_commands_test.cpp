// The batch commands through the dispatcher: arguments, the phases before and after the
// hand-off, and the answers of batches that need no images.
#include "lib/thumbnail_batch_commands.h"

#include <gtest/gtest.h>

#include "catalogue/fixture.h"
#include "catalogue/save_scan.h"
#include "lib/commands.h"
#include "support/fake_app.h"

namespace {

using testing_support::Answer;
using testing_support::FakeApp;
using testing_support::make_invocation;
using testing_support::TempFolder;

// Gives the phases in the order they were sent since the application was made or its events were
// last cleared, and checks the event name on the way. The payload is const, so the lookup cannot
// add a missing key: every event must carry a phase.
std::vector<std::string> phases(const FakeApp& app) {
    std::vector<std::string> seen;
    for (const auto& [event, payload] : app.events) {
        EXPECT_EQ(event, "local-thumbnail-progress");
        seen.push_back(payload["phase"]);
    }
    return seen;
}

TEST(GenerateLocalThumbnails, ReportsQueuedBeforeTheHandOffAndAnswersTheSummary) {
    TempFolder scratch;
    FakeApp app;
    app.data_dir = scratch.path() / "data";
    const std::string root = scratch.path().string();
    // The folder's path is pasted into the JSON unescaped, so it must hold no quotes or
    // backslashes. The two entries, a folder and a text file, are both no candidates for a
    // thumbnail, which is why every number in the summary is zero.
    const std::string args =
        R"({"scanId":"s1","rootPath":")" + root +
        R"(","resourceMode":"complete","entries":[)"
        R"({"fileName":"a","relativePath":"a","isDirectory":true,"sizeBytes":0},)"
        R"({"fileName":"n.txt","relativePath":"n.txt","extension":"txt",)"
        R"("isDirectory":false,"sizeBytes":3}]})";
    Answer answer;
    auto invocation = make_invocation("generate_local_thumbnails", args, answer);
    ASSERT_TRUE(lib::dispatch_command(app, invocation));
    // Checked before the pool runs: the queued phase has to be sent during the dispatch itself, so
    // a listener hears of the batch even while it waits for a free worker. The other phases appear
    // only after run_all.
    EXPECT_EQ(phases(app), std::vector<std::string>{"queued worker"});
    ASSERT_EQ(app.pool.size(), 1u);
    app.run_all();
    ASSERT_TRUE(answer.answered);
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json,
              R"({"totalCandidates":0,"cached":0,"generated":0,"skipped":0,"failed":0})");
    EXPECT_EQ(phases(app),
              (std::vector<std::string>{"queued worker", "starting worker", "processing"}));
}

TEST(GenerateLocalThumbnails, RefusesBadArgumentsBeforeStarting) {
    // In order: a resource mode that is not accepted, a missing entries list and a missing scan
    // id. The first batch test passes "complete" as the mode, and later ones leave the mode out,
    // so it is optional but not free text.
    const char* refused[] = {
        R"({"scanId":"s","rootPath":"/","entries":[],"resourceMode":"fast"})",
        R"({"scanId":"s","rootPath":"/"})",
        R"({"rootPath":"/","entries":[]})",
    };
    for (const char* args : refused) {
        // A new application for each case, so that work or events left by one refusal cannot be
        // mistaken for those of the next.
        FakeApp app;
        Answer answer;
        auto invocation = make_invocation("generate_local_thumbnails", args, answer);
        // The dispatcher still returns true: that says the command is known, while the refusal
        // travels in the answer. The answer is there without running the pool, so the arguments
        // are read before the hand-off.
        ASSERT_TRUE(lib::dispatch_command(app, invocation));
        ASSERT_TRUE(answer.answered) << args;
        EXPECT_FALSE(answer.ok) << args;
        EXPECT_TRUE(app.pool.empty()) << args;
        EXPECT_TRUE(app.events.empty()) << args;
    }
}

// Unlike a bad argument, a missing folder is found only by the worker. The batch is therefore
// queued and started first, and both phases are seen before the rejection; "processing" never
// comes.
TEST(GenerateLocalThumbnails, MissingRootIsTheBatchMessage) {
    TempFolder scratch;
    FakeApp app;
    app.data_dir = scratch.path() / "data";
    Answer answer;
    auto invocation = make_invocation(
        "generate_local_thumbnails",
        R"({"scanId":"s","rootPath":")" + (scratch.path() / "gone").string() + R"(","entries":[]})",
        answer);
    ASSERT_TRUE(lib::dispatch_command(app, invocation));
    app.run_all();
    ASSERT_TRUE(answer.answered);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value(), "Thumbnail root folder does not exist.");
    EXPECT_EQ(phases(app), (std::vector<std::string>{"queued worker", "starting worker"}));
}

TEST(GenerateLocalThumbnailsForScan, ReadsTheSavedScan) {
    TempFolder scratch;
    FakeApp app;
    app.data_dir = scratch.path() / "data";
    {
        // The id is looked up in the catalogue on the worker, so an unknown one is rejected after
        // the "loading catalogue" phase and before candidates are counted.
        Answer answer;
        auto invocation = make_invocation("generate_local_thumbnails_for_scan",
                                          R"({"scanId":"unknown"})", answer);
        ASSERT_TRUE(lib::dispatch_command(app, invocation));
        app.run_all();
        ASSERT_TRUE(answer.answered);
        EXPECT_EQ(answer.value(), "Local scan was not found.");
        EXPECT_EQ(phases(app), (std::vector<std::string>{"queued worker", "starting worker",
                                                         "loading catalogue"}));
    }
    scanner::ScanResult result;
    result.root_path = scratch.path().string();
    result.scanned_at = "2024-03-02T08:00:00+00:00";
    scanner::ScanEntry text;
    text.set_file_name("n.txt");
    text.set_relative_path("n.txt");
    text.set_extension("txt");
    result.entries.push_back(text);
    // The scan has to be saved in the same data folder the application uses, and before the
    // dispatch, because the command is given only the id and takes the root and the entries from
    // the catalogue.
    ASSERT_TRUE(catalogue::import_catalogue_scan(app.data_dir, "saved", result, "pending"));
    // Drops the three events of the unknown scan; the phases compared below would otherwise begin
    // with them.
    app.events.clear();
    Answer answer;
    auto invocation =
        make_invocation("generate_local_thumbnails_for_scan", R"({"scanId":"saved"})", answer);
    ASSERT_TRUE(lib::dispatch_command(app, invocation));
    app.run_all();
    ASSERT_TRUE(answer.ok) << answer.json;
    // The saved text file is no candidate, so the batch passes through all five phases without
    // needing an image.
    EXPECT_EQ(answer.value()["totalCandidates"], 0);
    EXPECT_EQ(phases(app),
              (std::vector<std::string>{"queued worker", "starting worker", "loading catalogue",
                                        "counting candidates", "processing"}));
}

TEST(CloudThumbnailCommands, RunOnThePoolAndAnswerThroughTheDispatcher) {
    TempFolder scratch;
    FakeApp app;
    app.data_dir = scratch.path() / "data";
    scanner::ScanResult result;
    result.root_path = scratch.path().string();
    result.scanned_at = "2024-03-02T08:00:00+00:00";
    scanner::ScanEntry pulled;
    pulled.set_file_name("p.jpg");
    pulled.set_relative_path("p.jpg");
    pulled.set_extension("jpg");
    // The cache case for this path below sends the same key, and the path belongs to the saved
    // scan.
    pulled.set_thumbnail_r2_key("k");
    result.entries.push_back(pulled);
    ASSERT_TRUE(catalogue::import_catalogue_scan(app.data_dir, "s", result, "pending"));

    struct Case {
        const char* command;
        std::string args;
        bool ok;
        // Left empty for the refused cases, where the text is not compared and only the failure is
        // checked.
        std::string answer;  // the reply's JSON, or the rejection text
    };
    // Four base64 characters without padding carry three bytes, hence the sizeBytes of 3 in the
    // first answer. A path the scan does not hold, x.jpg, is no error: the single commands answer
    // null and the list commands an empty list. Errors are kept for arguments that are missing or
    // of the wrong type, such as the number 7 given for entries.
    const Case cases[] = {
        {"cache_cloud_thumbnail",
         R"({"scanId":"s","relativePath":"p.jpg","r2Key":"k","contentType":"image/png",)"
         R"("dataBase64":"YWJj"})",
         true,
         R"({"contentType":"image/png","dataBase64":"YWJj","sizeBytes":3,"orientation":null})"},
        {"cache_cloud_thumbnail",
         R"({"scanId":"s","relativePath":"x.jpg","r2Key":"k","contentType":"image/png",)"
         R"("dataBase64":"YWJj"})",
         true, "null"},
        {"cache_cloud_thumbnail", R"({"scanId":"s","relativePath":"p.jpg"})", false, ""},
        {"get_cloud_thumbnail", R"({"scanId":"s","relativePath":"x.jpg"})", true, "null"},
        {"get_cloud_thumbnails", R"({"scanId":"s","relativePaths":[]})", true, "[]"},
        {"get_cloud_upload_thumbnails",
         R"({"scanId":"s","rootPath":"/nowhere","entries":[{"fileName":"x.jpg",)"
         R"("relativePath":"x.jpg","extension":"jpg","isDirectory":false,"sizeBytes":1}]})",
         true, "[]"},
        {"get_cloud_upload_thumbnails", R"({"scanId":"s","rootPath":"/","entries":7})", false, ""},
    };
    for (const auto& c : cases) {
        Answer answer;
        auto invocation = make_invocation(c.command, c.args, answer);
        ASSERT_TRUE(lib::dispatch_command(app, invocation)) << c.command;
        // This holds for the two refused cases as well: the cloud commands read their arguments on
        // the pool, whereas generate_local_thumbnails refuses them inside the dispatch.
        EXPECT_FALSE(answer.answered) << c.command;  // waits for the pool
        app.run_all();
        ASSERT_TRUE(answer.answered) << c.command;
        EXPECT_EQ(answer.ok, c.ok) << c.command << " " << answer.json;
        if (c.ok) {
            EXPECT_EQ(answer.json, c.answer) << c.command;
        }
    }
}

}  // namespace
