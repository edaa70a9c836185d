/*
 * Runs commands the way the interface does, but against a FakeApp that keeps pool jobs until told
 * to run them. make_invocation ties a command name and its argument text to an Answer,
 * dispatch_command looks the name up in the table, and the test then reads the outcome from the
 * Answer. Commands of the main thread answer during the call; those of the blocking pool answer
 * only after run_all or run_next. The tests check the table itself, the refusals that must come
 * before any file is touched, and the way results and errors reach the caller.
 */
#include "lib/commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

#include "catalogue/fixture.h"
#include "catalogue/save_scan.h"
#include "lib/scanner_state.h"
#include "scanner/relative_path.h"
#include "support/fake_app.h"

namespace {

using testing_support::Answer;
using testing_support::FakeApp;
using testing_support::make_invocation;

// The closed set: every command the interface may invoke, with the failure text of the ones
// that run on the blocking pool.
const std::map<std::string, std::string> ALL_COMMANDS = {
    {"start_scan", "Scanner worker failed: "},
    {"cancel_scan", ""},
    {"get_scan_progress", ""},
    {"list_mounted_drives", ""},
    {"eject_mounted_drive", ""},
    {"move_duplicate_files_to_trash", ""},
    {"reveal_path", ""},
    {"choose_folder", ""},
    {"save_csv_file", ""},
    {"check_paths_exist", ""},
    {"import_catalogue_scan", ""},
    {"list_catalogue_scan_sessions", ""},
    {"list_catalogue_scan_entries", ""},
    {"list_catalogue_folder_children", ""},
    {"search_catalogue_entries", ""},
    {"get_catalogue_scan_summary", ""},
    {"list_catalogue_duplicate_groups", ""},
    {"list_catalogue_cross_drive_duplicate_groups", "Cross-drive duplicate worker failed: "},
    {"cancel_catalogue_query", ""},
    {"update_catalogue_scan_metadata", ""},
    {"update_catalogue_scan_sync_status", ""},
    {"delete_catalogue_scan", "Could not join catalogue delete worker: "},
    {"clear_catalogue_scans", ""},
    {"copy_reusable_thumbnail_records", ""},
    {"get_local_thumbnail_progress", ""},
    {"list_local_thumbnail_failures", ""},
    {"list_local_thumbnail_storage_summaries", ""},
    {"generate_thumbnail", ""},
    {"get_local_thumbnail", ""},
    {"get_local_thumbnails", ""},
    {"get_or_generate_local_thumbnail", ""},
    {"get_or_generate_local_preview", "Preview worker failed: "},
    {"get_local_display_thumbnails", "Display thumbnail worker failed: "},
    {"repair_local_display_thumbnails", "Display thumbnail repair worker failed: "},
    {"get_cloud_thumbnail", "Cloud thumbnail worker failed: "},
    {"get_cloud_thumbnails", "Cloud thumbnail batch worker failed: "},
    {"get_cloud_upload_thumbnails", "Cloud upload thumbnail worker failed: "},
    {"cache_cloud_thumbnail", "Cloud thumbnail cache worker failed: "},
    {"generate_local_thumbnails", "Thumbnail worker failed: "},
    {"generate_local_thumbnails_for_scan", "Thumbnail worker failed: "},
    {"clear_local_thumbnails", "Could not join thumbnail cleanup worker: "},
    {"compact_local_thumbnails_for_scan", "Thumbnail compaction worker failed: "},
    {"local_thumbnail_ping", ""},
    {"set_thumbnail_user_active", ""},
    {"open_main_window", ""},
    {"open_preferences_window", ""},
    {"hide_menubar_window", ""},
    {"set_app_menu_state", ""},
    {"set_menubar_sync_state", ""},
    {"set_app_theme", ""},
    {"show_user_notification", ""},
    {"quit_app", ""},
};

// The loop goes over the table, so it proves that each entry is in ALL_COMMANDS with the same
// failure text. A name that stands in ALL_COMMANDS but not in the table does not fail here.
TEST(CommandTable, IsPartOfTheClosedSetWithItsFailureTexts) {
    std::set<std::string_view> seen;
    for (const auto& entry : lib::command_table()) {
        // insert reports false in second when the name was already there, which would mean two
        // entries compete for one command.
        EXPECT_TRUE(seen.insert(entry.name).second) << "twice: " << entry.name;
        // The map is keyed by std::string and its default ordering takes no other type for lookup,
        // hence the conversion.
        auto known = ALL_COMMANDS.find(std::string(entry.name));
        // Must stop the test on failure, because known is dereferenced right below.
        ASSERT_NE(known, ALL_COMMANDS.end()) << entry.name;
        EXPECT_EQ(entry.failure_prefix, known->second) << entry.name;
        // Ties the two columns together: an entry has a failure text exactly when it runs on the
        // blocking pool. Moving a command to or from the pool therefore means changing its text in
        // ALL_COMMANDS too.
        EXPECT_EQ(entry.runs == lib::Runs::BlockingPool, !known->second.empty()) << entry.name;
    }
}

// Names must match exactly. The list holds near misses: changed letter case, a space before or
// after, an extra digit, a bare prefix and the empty name. For these dispatch_command returns
// false and leaves the reply unused, so that the caller can still handle the invocation.
TEST(DispatchCommand, NamesOutsideTheTableAreLeftUntouched) {
    const char* names[] = {"Local_thumbnail_ping",
                           "local_thumbnail_ping ",
                           " local_thumbnail_ping",
                           "local_thumbnail_ping1",
                           "LOCAL_THUMBNAIL_PING",
                           "start_scan2",
                           "Start_scan",
                           "",
                           "local_thumbnail",
                           "plugin:event|listen"};
    for (const char* name : names) {
        // A fresh app for each name, so that a job queued by one cannot show up in the pool check
        // of the next.
        FakeApp app;
        // Declared before the invocation and so destroyed after it, because the reply inside the
        // invocation reports to this object.
        Answer answer;
        auto invocation = make_invocation(name, R"({"scanId":"abc"})", answer);
        EXPECT_FALSE(lib::dispatch_command(app, invocation)) << name;
        EXPECT_FALSE(answer.answered) << name;
        // No answer yet could also mean a job is waiting, so the pool is checked as well.
        EXPECT_TRUE(app.pool.empty()) << name;
        invocation.reply = framework::Reply();  // let it go without the dropped-answer rejection
    }
}

// The system would read a path only up to its NUL: "<root>\0/elsewhere" must never act on <root>.
TEST(DispatchCommand, RootPathsHoldingNulAreRefusedBeforeAnythingIsTouched) {
    // Root and data folder are real and separate, so that acting on the shortened path would
    // succeed and leave a trace in one of them.
    testing_support::TempFolder dir;
    const auto root = dir.path() / "drive";
    const auto data = dir.path() / "data";
    std::filesystem::create_directories(root);
    std::filesystem::create_directories(data);
    std::ofstream(root / "a.jpg") << "not really a picture";
    const std::string cut = nlohmann::json(root.string() + std::string("\0/elsewhere", 11)).dump();
    const std::string cases[][2] = {
        {"start_scan", R"({"scanId":"s","path":)" + cut + "}"},
        {"eject_mounted_drive", R"({"mountPath":)" + cut + "}"},
        {"move_duplicate_files_to_trash",
         R"({"rootPath":)" + cut + R"(,"relativePaths":["a.jpg"]})"},
        {"reveal_path", R"({"rootPath":)" + cut + R"(,"relativePath":"a.jpg"})"},
        {"check_paths_exist", R"({"rootPath":)" + cut + R"(,"relativePaths":["a.jpg"]})"},
        {"generate_thumbnail", R"({"rootPath":)" + cut + R"(,"relativePath":"a.jpg"})"},
        {"get_or_generate_local_thumbnail",
         R"({"scanId":"s","rootPath":)" + cut + R"(,"relativePath":"a.jpg"})"},
        {"get_or_generate_local_preview",
         R"({"scanId":"s","rootPath":)" + cut + R"(,"relativePath":"a.jpg"})"},
        {"generate_local_thumbnails", R"({"scanId":"s","rootPath":)" + cut + R"(,"entries":[]})"},
        {"get_cloud_upload_thumbnails", R"({"scanId":"s","rootPath":)" + cut + R"(,"entries":[]})"},
    };
    // The folders are shared by all rows, so a row that changed them would also fail the checks of
    // the rows after it.
    for (const auto& [name, args] : cases) {
        FakeApp app;
        lib::ScannerState state;
        app.manage(state);
        app.data_dir = data;
        Answer answer;
        auto invocation = make_invocation(name, args, answer);
        ASSERT_TRUE(lib::dispatch_command(app, invocation)) << name;
        // Some of these commands, such as start_scan, belong to the blocking pool and have no
        // answer until their job has run.
        app.run_all();
        ASSERT_TRUE(answer.answered) << name;
        EXPECT_FALSE(answer.ok) << name;
        // The exact text matters: a refusal for another reason, such as a missing file, would also
        // make ok false without proving that the NUL was noticed.
        EXPECT_EQ(answer.value(), std::string(scanner::NUL_IN_ROOT_PATH_REFUSED)) << name;
        EXPECT_TRUE(app.events.empty()) << name;
        EXPECT_TRUE(std::filesystem::exists(root / "a.jpg")) << name;
        // An empty data folder shows that the refusal came before a catalogue or a thumbnail was
        // written there.
        EXPECT_TRUE(std::filesystem::is_empty(data)) << name;
    }
}

// Text that cannot be valid Unicode is refused for the whole call, before a single argument is
// named. The message gives the command and the position of the fault, here counted from zero.
TEST(DispatchCommand, ArgumentsThatAreNotTextNameTheCommandAndTheByte) {
    struct Case {
        std::string command;
        std::string args;
        std::optional<std::string> message;  // none: answered
    };
    const Case cases[] = {
        {"update_catalogue_scan_metadata", R"({"scanId":"s","nickname":"a\ud800b","tags":[]})",
         "The arguments of update_catalogue_scan_metadata are not valid text at byte 27."},
        {"show_user_notification", R"({"title":"t","body":"\udc00"})",
         "The arguments of show_user_notification are not valid text at byte 21."},
        {"save_csv_file", R"({"defaultFilename":"a.csv","contents":"x\ud83d\ud83d"})",
         "The arguments of save_csv_file are not valid text at byte 40."},
        {"get_scan_progress", "{\"scanId\":\"\xff\"}",
         "The arguments of get_scan_progress are not valid text at byte 11."},
        // A whole pair is text; a fault of another kind keeps its own words.
        {"get_scan_progress", R"({"scanId":"\ud83d\ude00"})", std::nullopt},
        {"get_scan_progress", R"({"scanId":"s",})",
         "Invalid argument \"scanId\" for command \"get_scan_progress\": the arguments are not "
         "valid JSON"},
    };
    for (const Case& c : cases) {
        FakeApp app;
        lib::ScannerState state;
        app.manage(state);
        Answer answer;
        auto invocation = make_invocation(c.command, c.args, answer);
        ASSERT_TRUE(lib::dispatch_command(app, invocation)) << c.args;
        app.run_all();
        ASSERT_TRUE(answer.answered) << c.args;
        // A row without a message expects success, so !c.message is the wanted value of ok.
        EXPECT_EQ(answer.ok, !c.message) << c.args;
        if (c.message) {
            EXPECT_EQ(answer.value(), *c.message) << c.args;
        }
    }
}

// The root must be the root of a saved scan, not merely lie inside one or contain one. A wrong
// root refuses the whole call; under a right root each file is judged by itself.
TEST(DispatchCommand, TheTrashTakesOnlyFilesUnderTheRootOfASavedScan) {
    testing_support::TempFolder dir;
    const auto drives = dir.path() / "drives";
    const auto data = dir.path() / "data";
    std::filesystem::create_directories(drives / "Saved" / "photos");
    std::filesystem::create_directories(drives / "Other");
    std::ofstream(drives / "Saved" / "photos" / "a.jpg") << "keep";
    std::ofstream(drives / "Other" / "b.jpg") << "keep";
    // Saves a scan of drives/Saved only, which makes it the one root the catalogue knows. The size
    // of 4 agrees with the four bytes of "keep" written above.
    auto saved = catalogue::import_catalogue_scan(
        data, "s1",
        catalogue_test::scan_of(
            (drives / "Saved").string(),
            {catalogue_test::folder("."), catalogue_test::file("photos/a.jpg", 4)}),
        "local");
    ASSERT_TRUE(saved) << saved.error();
    const std::string refused = "Refusing to move files outside a saved drive.";
    const std::string root_text = drives.string();
    // Without an error the call as a whole succeeds and only its single item is refused.
    struct Case {
        std::string root;
        std::string relative;
        std::optional<std::string> whole_call_error;
    };
    // A slash at the end of the saved root makes no difference. The four refused rows name files
    // that exist: by way of /, by way of the parent folder, under a drive that was never saved,
    // and under a subfolder of the saved root. The refusal therefore comes from the root and not
    // from a missing file.
    const Case cases[] = {
        // Passed through to the item's own checks: a missing file fails only that item.
        {root_text + "/Saved", "photos/missing.jpg", std::nullopt},
        {root_text + "/Saved/", "photos/missing.jpg", std::nullopt},
        {"/", (drives / "Saved/photos/a.jpg").relative_path().string(), refused},
        {root_text, "Saved/photos/a.jpg", refused},
        {root_text + "/Other", "b.jpg", refused},
        {root_text + "/Saved/photos", "a.jpg", refused},
    };
    for (const Case& c : cases) {
        FakeApp app;
        lib::ScannerState state;
        app.manage(state);
        app.data_dir = data;
        Answer answer;
        // The inner braces around c.relative make relativePaths a list with one text, which is why
        // the answer is read at items[0].
        auto invocation = make_invocation(
            "move_duplicate_files_to_trash",
            nlohmann::json{{"rootPath", c.root}, {"relativePaths", {c.relative}}}.dump(), answer);
        ASSERT_TRUE(lib::dispatch_command(app, invocation)) << c.root;
        app.run_all();
        ASSERT_TRUE(answer.answered) << c.root;
        if (c.whole_call_error) {
            EXPECT_FALSE(answer.ok) << c.root;
            EXPECT_EQ(answer.value(), *c.whole_call_error) << c.root;
        } else {
            // The raw answer is printed too, since a failure here means the call was refused and
            // the text tells why.
            ASSERT_TRUE(answer.ok) << c.root << answer.json;
            EXPECT_EQ(answer.value()["items"][0]["error"],
                      "Only existing files or folders can be moved to Trash.")
                << c.root;
        }
        // Checked after every row, the accepted ones included. Later rows also need both files in
        // place to show that their refusal is about the root.
        EXPECT_TRUE(std::filesystem::exists(drives / "Saved/photos/a.jpg")) << c.root;
        EXPECT_TRUE(std::filesystem::exists(drives / "Other/b.jpg")) << c.root;
    }
}

// Covers a command that answers within dispatch_command: no pool job is run before the answer is
// checked.
TEST(DispatchCommand, LocalThumbnailPing) {
    struct Case {
        const char* args;
        bool ok;
        const char* answer;
    };
    // The id comes back as given: an empty one is allowed, spaces are not trimmed, and unknown
    // extra arguments are ignored.
    const Case cases[] = {
        {R"({"scanId":"abc"})", true, "thumbnail ping:abc"},
        {R"({"scanId":""})", true, "thumbnail ping:"},
        {R"({"scanId":" a b "})", true, "thumbnail ping: a b "},
        {R"({"scanId":"abc","extra":[1,{"x":null}]})", true, "thumbnail ping:abc"},
    };
    for (const auto& c : cases) {
        FakeApp app;
        Answer answer;
        auto invocation = make_invocation("local_thumbnail_ping", c.args, answer);
        ASSERT_TRUE(lib::dispatch_command(app, invocation));
        ASSERT_TRUE(answer.answered) << c.args;
        EXPECT_TRUE(answer.ok) << c.args;
        EXPECT_EQ(answer.value().get<std::string>(), c.answer) << c.args;
    }
    // A missing key, null, a number and arguments that are no object are all refused.
    // dispatch_command still returns true, as the name was known and the command has answered.
    for (const char* refused : {"{}", R"({"scanId":null})", R"({"scanId":7})", "[]"}) {
        FakeApp app;
        Answer answer;
        auto invocation = make_invocation("local_thumbnail_ping", refused, answer);
        ASSERT_TRUE(lib::dispatch_command(app, invocation));
        ASSERT_TRUE(answer.answered);
        EXPECT_FALSE(answer.ok) << refused;
        // get throws when the answer is not a text, so this also checks that an error reaches the
        // interface as a plain string.
        std::string message = answer.value().get<std::string>();
        EXPECT_NE(message.find("scanId"), std::string::npos) << message;
        EXPECT_NE(message.find("local_thumbnail_ping"), std::string::npos) << message;
    }
}

// The flag is shared by the whole process and keeps its value after the test; the last accepted
// call leaves it false.
TEST(DispatchCommand, SetThumbnailUserActiveStoresTheFlag) {
    FakeApp app;
    // Going through both values means that at least one call has to change the flag, whatever it
    // held before.
    for (bool active : {true, false}) {
        Answer answer;
        auto invocation =
            make_invocation("set_thumbnail_user_active",
                            active ? R"({"isActive":true})" : R"({"isActive":false})", answer);
        ASSERT_TRUE(lib::dispatch_command(app, invocation));
        EXPECT_TRUE(answer.ok);
        // A command with nothing to return still answers, with JSON null.
        EXPECT_EQ(answer.json, "null");
        EXPECT_EQ(lib::THUMBNAIL_USER_ACTIVE.load(), active);
    }
    Answer refused;
    // 1 is a number, and numbers are not taken as booleans.
    auto invocation = make_invocation("set_thumbnail_user_active", R"({"isActive":1})", refused);
    ASSERT_TRUE(lib::dispatch_command(app, invocation));
    EXPECT_FALSE(refused.ok);
}

// Uses made-up entries in place of the real ones, so each pool command's failure text is tried
// without doing its work. An exception in a worker must become an answer; if it escaped, run_next
// would throw here.
TEST(RunCommand, AWorkerThatThrowsAnswersItsFailureTextAndTheAppGoesOn) {
    for (const auto& [name, prefix] : ALL_COMMANDS) {
        // An empty text marks a command that does not run on the pool.
        if (prefix.empty()) continue;
        // The entry's own name stays empty because run_command is given the entry directly and no
        // lookup takes place.
        lib::CommandEntry entry{
            "", lib::Runs::BlockingPool, prefix,
            [](framework::App&, const framework::Invocation&) -> util::Result<std::string> {
                throw std::runtime_error("disk on fire");
            }};
        FakeApp app;
        Answer answer;
        auto invocation = make_invocation(name, "{}", answer);
        lib::run_command(app, invocation, entry);
        // An answer at this point would mean that the handler ran on the calling thread instead of
        // waiting in the pool.
        EXPECT_FALSE(answer.answered) << "answered before the pool ran: " << name;
        // Runs the one waiting job. False would mean that nothing was queued, and the checks below
        // would have no answer to read.
        ASSERT_TRUE(app.run_next());
        ASSERT_TRUE(answer.answered) << name;
        EXPECT_FALSE(answer.ok);
        std::string message = answer.value().get<std::string>();
        // rfind with position 0 tests only the start of the message, so 0 means that it begins
        // with the prefix. The text of the exception must then appear somewhere in it.
        EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
        EXPECT_NE(message.find("disk on fire"), std::string::npos) << message;
    }
}

// Covers an error that a handler returns, as opposed to one it throws. The interface gets exactly
// that text, with nothing put before it.
TEST(RunCommand, MessagesReachTheInterfaceUnchanged) {
    // A main-thread entry has no failure text, and its answer is there as soon as run_command
    // returns.
    lib::CommandEntry entry{
        "",
        lib::Runs::MainThread,
        {},
        [](framework::App&, const framework::Invocation&) -> util::Result<std::string> {
            // Line break, quotes and backslash all need escaping in JSON. Escaping them twice or
            // not at all would change the text or make the answer unreadable.
            return util::fail("Line one\nsays \"quoted\" \\ back.");
        }};
    FakeApp app;
    Answer answer;
    auto invocation = make_invocation("x", "{}", answer);
    lib::run_command(app, invocation, entry);
    ASSERT_TRUE(answer.answered);
    EXPECT_FALSE(answer.ok);
    // value parses the answer's JSON, so the comparison is with the text the interface would see
    // and not with its escaped form.
    EXPECT_EQ(answer.value().get<std::string>(), "Line one\nsays \"quoted\" \\ back.");
}

}  // namespace
