// The scan commands against an application double whose blocking pool runs work when the test
// says so, so that the order of start, cancel and the worker's end is the test's own.
#include "lib/scan_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace lib {
namespace {

// Only the calls the scan commands need do real work here: events are recorded and blocking work
// is queued. Work for the main thread runs at once on the caller's thread, and the window calls
// answer with empty successes. Everything therefore happens on the test's own thread.
class PoolApp : public framework::App {
  public:
    void emit(std::string_view event, const nlohmann::json& payload) override {
        events.emplace_back(std::string(event), payload);
    }
    void emit_to(std::string_view, std::string_view, const nlohmann::json&) override {}
    void emit_json(std::string_view event, std::string payload_json) override {
        // The text is parsed before it is moved into event_texts on the next line; the other way
        // round would parse a moved-from string.
        events.emplace_back(std::string(event), nlohmann::json::parse(payload_json));
        event_texts.push_back(std::move(payload_json));
    }
    void emit_json_to(std::string_view, std::string_view, std::string) override {}
    void dispatch_dom_event(std::string_view, const nlohmann::json&) override {}
    void spawn_blocking(std::function<void()> work) override { pool.push_back(std::move(work)); }
    void run_on_main_sync(const std::function<void()>& work) override { work(); }
    void run_on_main(std::function<void()> work) override { work(); }
    util::Result<std::filesystem::path> app_data_dir() const override {
        return std::filesystem::path("/nonexistent");
    }
    util::Status create_window(const framework::WindowOptions&) override { return {}; }
    bool has_window(std::string_view) override { return false; }
    util::Status show_window(std::string_view) override { return {}; }
    util::Status hide_window(std::string_view) override { return {}; }
    util::Status focus_window(std::string_view) override { return {}; }
    util::Status unminimize_window(std::string_view) override { return {}; }
    bool is_window_visible(std::string_view) override { return false; }
    util::Status set_window_position(std::string_view, int, int) override { return {}; }
    util::Status set_window_size(std::string_view, int, int) override { return {}; }
    util::Result<framework::Monitor> window_monitor(std::string_view) override {
        return framework::Monitor{};
    }
    util::Result<framework::Monitor> primary_monitor() override { return framework::Monitor{}; }
    util::Status set_skip_taskbar(std::string_view, bool) override { return {}; }
    void exit(int) override {}
    const std::vector<std::string>& arguments() const override { return args; }
    void* managed(const std::type_info&) override { return nullptr; }

    // Runs the oldest waiting work.
    void run_next() {
        // A failed assertion leaves only this method, so the calling test carries on and fails
        // again at its own checks.
        ASSERT_FALSE(pool.empty());
        // The work is taken out of the queue before it runs, so work that queues more work cannot
        // disturb the function being executed.
        auto work = std::move(pool.front());
        pool.pop_front();
        work();
    }

    std::deque<std::function<void()>> pool;
    std::vector<std::pair<std::string, nlohmann::json>> events;
    // Kept beside the parsed events because nlohmann::json sorts object keys by default, so the
    // order in which they were written can only be checked on the text.
    std::vector<std::string> event_texts;  // the emit_json payloads as sent
    std::vector<std::string> args;
};

class ScanCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The tree is the root, the folder a and the file a/file.txt, which gives the three
        // entries the completed scan expects.
        std::filesystem::create_directories(root_ + "/a");
        ::close(::open((root_ + "/a/file.txt").c_str(), O_WRONLY | O_CREAT, 0644));
    }

    // Starts a scan whose answer lands in `answers_`.
    void start(const std::string& scan_id, const std::string& path,
               MountedDrivePaths drives = nullptr) {
        // Only queues the scan; the answer normally arrives during run_next. Answers are appended
        // as scans end, so answers_[0] belongs to whichever ended first. The callback holds a
        // pointer to the fixture, which outlives the queued work.
        start_scan(
            app_, state_, scan_id, path,
            [this](util::Result<scanner::ScanResult> answer) {
                answers_.push_back(std::move(answer));
            },
            std::move(drives));
    }

    // Looks under the lock, so it needs a working cancel_flags. After break_lock the expectation
    // inside fails and the method returns false, which would then say nothing about the flag.
    bool flag_registered(const std::string& scan_id) {
        bool found = false;
        EXPECT_TRUE(state_.cancel_flags.with([&](auto& flags) { found = flags.count(scan_id); }));
        return found;
    }

    // An exception thrown while the guarded value is held makes this access fail, and later
    // accesses fail too. That is how the tests below reach the "state is unavailable" answers
    // without a second thread.
    static void break_lock(auto& guarded) {
        EXPECT_FALSE(guarded.with([](auto&) { throw std::runtime_error("injected"); }));
    }

    testing_support::TempFolder folder_;
    // Initialised from folder_, so it must stay declared after it: members are initialised in the
    // order of declaration.
    std::string root_ = folder_.path().string();
    PoolApp app_;
    ScannerState state_;
    std::vector<util::Result<scanner::ScanResult>> answers_;
};

TEST_F(ScanCommandsTest, CompletedScanAnswersItsResultAndKeepsItsLastReport) {
    // The answer has two layers: the outer one says whether the progress state could be read, the
    // inner one whether a report exists. An id that was never scanned gives a success holding
    // nothing, not an error.
    auto before = get_scan_progress(state_, "s1");
    ASSERT_TRUE(before);
    EXPECT_FALSE(*before);

    start("s1", root_);
    EXPECT_TRUE(flag_registered("s1"));  // before the worker has run
    app_.run_next();

    ASSERT_EQ(answers_.size(), 1u);
    ASSERT_TRUE(answers_[0]) << answers_[0].error();
    EXPECT_EQ(answers_[0]->entries.size(), 3u);
    EXPECT_FALSE(flag_registered("s1"));

    auto last = get_scan_progress(state_, "s1");
    ASSERT_TRUE(last);
    ASSERT_TRUE(*last);
    // The last report stays readable after the scan, with no current path, while the cancel flag
    // is already gone. A caller can thus still fetch the totals of a finished scan.
    EXPECT_FALSE((*last)->current_path);
    EXPECT_EQ((*last)->entries_scanned, 3u);
    EXPECT_EQ((*last)->skipped_entries, answers_[0]->skipped_entries);

    // Start and final; a slow machine may add timed reports between them.
    ASSERT_GE(app_.events.size(), 2u);
    for (const auto& [name, payload] : app_.events) {
        EXPECT_EQ(name, "scan-progress");
        EXPECT_EQ(payload.at("scanId"), "s1");
    }
    EXPECT_EQ(app_.events.front().second.at("currentPath"), root_);
    EXPECT_TRUE(app_.events.back().second.at("currentPath").is_null());
    // Sent as the record's writer wrote it, not re-sorted.
    const auto n = [](std::uint64_t value) { return std::to_string(value); };
    // Only the id, the count of 3 and the closing null are fixed here. The other numbers are
    // copied from the stored report, so this line checks the order and spelling of the keys and
    // that the event and the stored report agree.
    EXPECT_EQ(app_.event_texts.back(), R"({"scanId":"s1","entriesScanned":3,"bytesScanned":)" +
                                           n((*last)->bytes_scanned) + R"(,"files":)" +
                                           n((*last)->files) + R"(,"folders":)" +
                                           n((*last)->folders) + R"(,"skippedEntries":)" +
                                           n((*last)->skipped_entries) + R"(,"currentPath":null})");
}

// The flag is registered when the scan is started, not when the worker begins, so a cancel that
// comes while the work is still queued finds it. Registering it inside the worker would lose this
// cancel.
TEST_F(ScanCommandsTest, CancelBeforeTheWorkerRunsIsNeverLost) {
    start("s1", root_);
    ASSERT_TRUE(cancel_scan(state_, "s1"));
    app_.run_next();
    ASSERT_EQ(answers_.size(), 1u);
    ASSERT_FALSE(answers_[0]);
    EXPECT_EQ(answers_[0].error(), "Scan cancelled.");
    auto last = get_scan_progress(state_, "s1");
    // A cancelled scan still leaves a final report without a current path, so a reader of the
    // progress is not left with one that looks unfinished.
    ASSERT_TRUE(last && *last);
    EXPECT_FALSE((*last)->current_path);
    // Cancelling an id with no registered scan succeeds and does nothing visible, so callers need
    // not know whether the scan has already ended.
    EXPECT_TRUE(cancel_scan(state_, "never-started"));
}

// The path is refused before the first report, so there is neither an event nor stored progress.
// The flag was registered by the start all the same, and this early way out has to remove it too.
TEST_F(ScanCommandsTest, RefusedPathReportsNothing) {
    start("s1", root_ + "/missing");
    app_.run_next();
    ASSERT_FALSE(answers_[0]);
    EXPECT_EQ(answers_[0].error(), "Selected folder does not exist.");
    EXPECT_TRUE(app_.events.empty());
    auto progress = get_scan_progress(state_, "s1");
    ASSERT_TRUE(progress);
    EXPECT_FALSE(*progress);
    EXPECT_FALSE(flag_registered("s1"));
}

TEST_F(ScanCommandsTest, WorkerFailureIsAnsweredAndTheFlagRemoved) {
    // The function that lists the mounted drives throws. The exception must not escape from
    // run_next: its text is put behind a fixed prefix and sent as the answer, and the flag is
    // removed as after a normal end.
    start("s1", root_, []() -> std::vector<std::string> { throw std::runtime_error("boom"); });
    app_.run_next();
    ASSERT_FALSE(answers_[0]);
    EXPECT_EQ(answers_[0].error(), "Scanner worker failed: boom");
    EXPECT_FALSE(flag_registered("s1"));
}

// Both scans are registered under one id before either runs. When the first ends it may only clean
// up its own flag; removing whatever is stored under "same" would leave the second scan running
// with no way to cancel it.
TEST_F(ScanCommandsTest, SecondScanUnderTheSameIdStaysCancellable) {
    start("same", root_);
    start("same", root_);
    app_.run_next();  // the first scan ends
    ASSERT_TRUE(answers_[0]);
    EXPECT_TRUE(flag_registered("same"));
    ASSERT_TRUE(cancel_scan(state_, "same"));
    app_.run_next();
    ASSERT_FALSE(answers_[1]);
    EXPECT_EQ(answers_[1].error(), "Scan cancelled.");
    EXPECT_FALSE(flag_registered("same"));
}

// Without the flag store a scan could not be cancelled, so the start answers with the error at
// once and queues no work. A cancel reports the same error instead of claiming success.
TEST_F(ScanCommandsTest, UnavailableCancellationState) {
    // Broken before the scan: nothing starts.
    break_lock(state_.cancel_flags);
    start("s1", root_);
    EXPECT_TRUE(app_.pool.empty());
    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_EQ(answers_[0].error(), "Scanner cancellation state is unavailable.");
    auto cancelled = cancel_scan(state_, "s1");
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), "Scanner cancellation state is unavailable.");
}

TEST_F(ScanCommandsTest, CancellationStateBrokenWhileScanningDiscardsTheResult) {
    start("s1", root_);
    // The flag was registered while the lock still worked, so the work is already queued. The
    // folder can be read, yet the answer is the error: a result is not handed out when the
    // cancellation state can no longer be consulted.
    break_lock(state_.cancel_flags);
    app_.run_next();
    ASSERT_EQ(answers_.size(), 1u);
    ASSERT_FALSE(answers_[0]);
    EXPECT_EQ(answers_[0].error(), "Scanner cancellation state is unavailable.");
}

// Stored progress is a convenience and the scan does not depend on it. Losing it costs only
// get_scan_progress, which then reports an error rather than an empty success, so "no report yet"
// and "cannot tell" stay distinct.
TEST_F(ScanCommandsTest, UnavailableProgressStateStillSendsEvents) {
    break_lock(*state_.progress_by_scan);
    start("s1", root_);
    app_.run_next();
    ASSERT_TRUE(answers_[0]);
    ASSERT_GE(app_.events.size(), 2u);
    EXPECT_TRUE(app_.events.back().second.at("currentPath").is_null());
    auto progress = get_scan_progress(state_, "s1");
    ASSERT_FALSE(progress);
    EXPECT_EQ(progress.error(), "Scanner progress state is unavailable.");
}

TEST(ThumbnailUserActive, KeepsTheLastValueSet) {
    set_thumbnail_user_active(true);
    EXPECT_TRUE(THUMBNAIL_USER_ACTIVE.load());
    // Set to false twice after one true: the setter stores a value and does not count calls, so
    // calls need not be paired. The flag is global, and the test leaves it false for the tests
    // that follow.
    set_thumbnail_user_active(false);
    set_thumbnail_user_active(false);
    EXPECT_FALSE(THUMBNAIL_USER_ACTIVE.load());
}

}  // namespace
}  // namespace lib
