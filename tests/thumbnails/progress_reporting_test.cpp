/*
 * Checks how thumbnail progress is thinned, written as JSON and summed up as timings. A Recorded
 * object hands out a reporter whose three callbacks store events, rows and log lines, and the
 * tests compare what arrived on each channel. Events come more often than rows and lines, so the
 * counts differ by design. The timing table is tested apart from the reporter: it gathers
 * durations by extension and gives them up when a report is taken.
 */
#include "thumbnails/progress_reporting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using thumbnails::LocalThumbnailFailure;
using thumbnails::ThumbnailCounts;

// Records every channel of a reporter.
struct Recorded {
    // Guards the three lists while callbacks run. It also makes the struct impossible to copy or
    // move, which keeps the captured `this` pointers valid.
    std::mutex mutex;
    std::vector<std::pair<std::string, nlohmann::json>> events;
    std::vector<thumbnails::ThumbnailProgressRow> rows;
    std::vector<std::string> lines;

    // The callbacks point back into this object, so it has to outlive each reporter it hands out.
    thumbnails::ThumbnailReporter reporter() {
        return thumbnails::ThumbnailReporter{
            [this](std::string_view event, std::string payload) {
                std::lock_guard<std::mutex> lock(mutex);
                // Parsing throws on malformed JSON, so a broken payload fails the test here. The
                // parsed object does not keep the key order, which is why the order is checked on
                // text elsewhere.
                events.emplace_back(std::string(event), nlohmann::json::parse(payload));
            },
            [this](const thumbnails::ThumbnailProgressRow& row) {
                std::lock_guard<std::mutex> lock(mutex);
                rows.push_back(row);
            },
            [this](std::string_view line) {
                std::lock_guard<std::mutex> lock(mutex);
                lines.emplace_back(line);
            }};
    }

    // Reads without taking the mutex, so call it after reporting has ended.
    std::vector<std::uint64_t> event_numbers() const {
        std::vector<std::uint64_t> numbers;
        for (const auto& [name, payload] : events) {
            if (name == "local-thumbnail-progress") numbers.push_back(payload["processed"]);
        }
        return numbers;
    }
    std::vector<std::uint64_t> row_numbers() const {
        std::vector<std::uint64_t> numbers;
        for (const auto& row : rows) numbers.push_back(row.processed);
        return numbers;
    }
};

// Path and extension are set separately, so a test can pair a path with no extension or an empty
// one.
scanner::ScanEntry entry(const std::string& path, std::optional<std::string> extension) {
    scanner::ScanEntry e;
    e.set_relative_path(path);
    e.set_extension(std::move(extension));
    return e;
}

// Reports a batch of `total` items as the workers do, failing the items in `failed`, then the
// final report.
void report_batch(Recorded& recorded, std::uint64_t total, const std::set<std::uint64_t>& failed) {
    auto reporter = recorded.reporter();
    // The fields are total, cached, generated, skipped and failed, in that order.
    ThumbnailCounts counts{total, 0, 0, 0, 0};
    thumbnails::emit_thumbnail_progress(reporter, "s", counts, 0, std::nullopt, "processing",
                                        std::nullopt);
    for (std::uint64_t n = 1; n <= total; ++n) {
        std::optional<LocalThumbnailFailure> failure;
        if (failed.count(n)) {
            // The counts are raised before the report, so report n already includes item n.
            ++counts.failed;
            failure = LocalThumbnailFailure{"s", "f" + std::to_string(n), "jpg", "bad", 1};
        } else {
            ++counts.generated;
        }
        thumbnails::emit_thumbnail_progress(reporter, "s", counts, n, "f" + std::to_string(n),
                                            "processing", failure);
    }
    thumbnails::emit_thumbnail_progress(reporter, "s", counts, total, std::nullopt, "complete",
                                        std::nullopt);
}

// Events go out at 0, at each multiple of 25, at a failure and at the last item. Rows and lines go
// out at 0, at each multiple of 100 and at the last item. The closing "complete" report goes out
// on all three, which is why the total appears twice.
TEST(EmitThumbnailProgress, ThinsEventsRowsAndLines) {
    struct Case {
        std::uint64_t total;
        std::set<std::uint64_t> failed;
        std::vector<std::uint64_t> events;
        std::vector<std::uint64_t> rows;
    };
    const Case cases[] = {
        {3, {}, {0, 3, 3}, {0, 3, 3}},
        {3, {2}, {0, 2, 3, 3}, {0, 3, 3}},
        {130, {}, {0, 25, 50, 75, 100, 125, 130, 130}, {0, 100, 130, 130}},
        {130, {7, 25}, {0, 7, 25, 50, 75, 100, 125, 130, 130}, {0, 100, 130, 130}},
    };
    for (const auto& c : cases) {
        Recorded recorded;
        report_batch(recorded, c.total, c.failed);
        EXPECT_EQ(recorded.event_numbers(), c.events) << c.total;
        EXPECT_EQ(recorded.row_numbers(), c.rows) << c.total;
        EXPECT_EQ(recorded.lines.size(), c.rows.size()) << c.total;
    }

    Recorded thousand;
    report_batch(thousand, 1000, {25, 26, 300});
    // One row at 0, ten at the hundreds up to 1000, and the closing one.
    EXPECT_EQ(thousand.rows.size(), 12u);
    EXPECT_EQ(thousand.lines.size(), 12u);
    // The 42 are the start, 40 multiples of 25 and the closing report. Failures 25 and 300 fall on
    // multiples.
    EXPECT_EQ(thousand.event_numbers().size(), 42u + 1u);  // 26 is the only extra one
    // Index 1 is the report at 100. Failures 25 and 26 have happened by then and 300 has not, so
    // 98 are generated.
    EXPECT_EQ(thousand.lines[1],
              "local thumbnail progress for s: 100/1000 cached=0 generated=98 failed=2");
}

// The text comparison fixes the key order, and the parsed comparison then shows that the emitted
// event carries the same values.
TEST(EmitThumbnailProgress, EventCarriesEveryFieldInOrder) {
    Recorded recorded;
    LocalThumbnailFailure failure{"s", "a/b.JPG", "JPG", "broken", 1234};
    thumbnails::emit_thumbnail_progress(recorded.reporter(), "s", ThumbnailCounts{5, 1, 2, 0, 1},
                                        25, "a/b.JPG", "processing parallel", failure);
    std::string text;
    thumbnails::write_json(text, thumbnails::LocalThumbnailProgress{"s", "processing parallel",
                                                                    ThumbnailCounts{5, 1, 2, 0, 1},
                                                                    25, "a/b.JPG", failure});
    EXPECT_EQ(text,
              R"({"scanId":"s","phase":"processing parallel","totalCandidates":5,"processed":25,)"
              R"("cached":1,"generated":2,"skipped":0,"failed":1,"currentPath":"a/b.JPG",)"
              R"("lastFailure":{"scanId":"s","relativePath":"a/b.JPG","extension":"JPG",)"
              R"("error":"broken","elapsedMs":1234}})");
    ASSERT_EQ(recorded.events.size(), 1u);
    EXPECT_EQ(recorded.events[0].second, nlohmann::json::parse(text));
    EXPECT_TRUE(recorded.rows.empty());  // 25 is not a hundred
}

// A phase change is not thinned: it reaches all three channels at once, with its own wording for
// the log line and no path or failure.
TEST(EmitThumbnailPhase, ReportsZeroCountsOnEveryChannel) {
    Recorded recorded;
    thumbnails::emit_thumbnail_phase(recorded.reporter(), "s", "starting worker");
    ASSERT_EQ(recorded.events.size(), 1u);
    const auto& payload = recorded.events[0].second;
    EXPECT_EQ(recorded.events[0].first, "local-thumbnail-progress");
    EXPECT_EQ(payload["phase"], "starting worker");
    EXPECT_EQ(payload["totalCandidates"], 0);
    EXPECT_EQ(payload["processed"], 0);
    EXPECT_TRUE(payload["currentPath"].is_null());
    EXPECT_TRUE(payload["lastFailure"].is_null());
    ASSERT_EQ(recorded.rows.size(), 1u);
    EXPECT_EQ(recorded.rows[0].phase, "starting worker");
    EXPECT_FALSE(recorded.rows[0].current_path);
    EXPECT_EQ(recorded.lines,
              std::vector<std::string>{"local thumbnail phase for s: starting worker"});
}

TEST(ThumbnailFailurePayload, KeepsTheEntryAndRoundsTimeDown) {
    using namespace std::chrono;
    auto failure = thumbnails::thumbnail_failure_payload("s", entry("Makefile", std::nullopt), "no",
                                                         microseconds(1'234'900));
    EXPECT_EQ(failure.elapsed_ms, 1234u);
    EXPECT_FALSE(failure.extension);
    std::string text;
    thumbnails::write_json(text, failure);
    EXPECT_NE(text.find(R"("extension":null)"), std::string::npos);
    EXPECT_EQ(
        thumbnails::thumbnail_failure_payload("s", entry("a.JPG", "JPG"), "no", nanoseconds(-5))
            .elapsed_ms,
        0u);
}

TEST(ThumbnailTimingTable, KeysTotalsAndTheTwentySlowest) {
    using namespace std::chrono;
    thumbnails::ThumbnailTimingTable table;
    // Recorded without an outcome, which the report counts as failed.
    table.record(entry("x", std::nullopt), milliseconds(5), std::nullopt);
    // An empty extension shares the "(none)" group with an absent one, so these two entries form
    // one line.
    table.record(entry("y.", ""), milliseconds(5), thumbnails::ThumbnailOutcome::Skipped);
    // Upper and lower case fall into one group. The two times of 700 ms tie, and the first one
    // recorded stays the slowest.
    table.record(entry("a.JPG", "JPG"), milliseconds(700), thumbnails::ThumbnailOutcome::Generated);
    table.record(entry("b.jpg", "jpg"), milliseconds(700), thumbnails::ThumbnailOutcome::Cached);
    table.record(entry("c.jpg", "jpg"), milliseconds(100), std::nullopt);
    auto lines = table.take_report_lines("s");
    ASSERT_EQ(lines.size(), 2u);
    // 700 + 700 + 100 ms make 1.5 s, and divided by 3 that is 500 ms. This group comes first
    // because its total is far above the 10 ms of the other.
    EXPECT_EQ(lines[0],
              "thumbnail timing for s: .jpg count=3 cached=1 generated=1 skipped=0 failed=1 "
              "total=1.5s avg=500ms slowest=0.7s a.JPG");
    // The total of 10 ms shows as 0.0s because seconds have one decimal, while the average is
    // given in milliseconds.
    EXPECT_EQ(lines[1],
              "thumbnail timing for s: .(none) count=2 cached=0 generated=0 skipped=1 failed=1 "
              "total=0.0s avg=5ms slowest=0.0s x");
    // Taking the report empties the table, so the next batch starts from nothing.
    EXPECT_TRUE(table.take_entries().empty());

    // Each extension gets one entry, from 10 ms for e0 to 250 ms for e24, so the order of the
    // lines is unambiguous.
    for (int i = 0; i < 25; ++i) {
        table.record(entry("f.e" + std::to_string(i), "e" + std::to_string(i)),
                     milliseconds(10 * (i + 1)), thumbnails::ThumbnailOutcome::Generated);
    }
    lines = table.take_report_lines("s");
    // Of 25 groups the twenty slowest remain, from e24 down to e5 with 60 ms; e0 to e4 are
    // dropped.
    ASSERT_EQ(lines.size(), 20u);
    // The space after the extension keeps a shorter one such as .e2 from being taken for .e24.
    EXPECT_NE(lines.front().find(".e24 "), std::string::npos);
    EXPECT_NE(lines.back().find(".e5 "), std::string::npos);
}

}  // namespace
