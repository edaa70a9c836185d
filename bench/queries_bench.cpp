// Catalogue query benchmark: each query command through its own work function (arguments,
// connection, statements, JSON reply) against its floor, a bare loop that prepares the same
// statements on a fresh connection (opened outside its clock) and reads every column of every
// row. Prints the median and worst of N runs, the ratios, the goals and the peak memory the
// cross-drive groups add per candidate.
//
// The catalogue holds five scans of the generated tree (gen_tree), each saved through
// import_catalogue_scan; 5 % of the files are the same (name, size, time) on every scan, the
// others differ in size from scan to scan, and one file in a hundred is renamed to copy
// the next file where that one lies in another folder, so every scan has duplicate groups of its
// own (about 800: the walk lists a folder's files together). It is written
// once into CATALOGUE_DIR and reused while its marker file names the same tree.
//
//   queries_bench CATALOGUE_DIR TREE [runs [only]]
//   queries_bench --write SCANS CATALOGUE_DIR TREE
// 20 runs by default, 3 of delete_catalogue_scan; `only` keeps the rows whose label holds it.
// --write only writes (or keeps) a catalogue of SCANS such scans, for the interface's benchmarks.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "catalogue/connection.h"
#include "catalogue/cross_drive.h"
#include "catalogue/delete_scans.h"
#include "catalogue/duplicates.h"
#include "catalogue/records.h"
#include "catalogue/save_scan.h"
#include "catalogue/search.h"
#include "catalogue/summary.h"
#include "child_run.h"
#include "lib/catalogue_query_commands.h"
#include "scanner/scan.h"
#include "support/fake_app.h"
#include "util/json_text.h"
#include "verdict.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t SCANS = 5;
// Named anew when the save's layout changes, so a catalogue of an older layout is rewritten.
constexpr const char* MARKER = "queries-bench-tree-2";
constexpr int DELETE_RUNS = 3;
constexpr std::size_t DELETED_SCAN = 2;
// Search terms over gen_tree's names ("<index>_<random letters>"): a letter nearly every path
// holds, one file's own name start, and a pair of letters a few percent of paths hold.
constexpr const char* COMMON_TERM = "a";
constexpr const char* RARE_TERM = "123456_";
constexpr const char* TWO_LETTER_TERM = "ab";

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(1);
}

std::string scan_id(std::size_t scan) {
    return "8d3c1f0e-5b7a-4c2e-9f61-00000000000" + std::to_string(scan);
}

std::string parent_of(std::string_view relative_path) {
    const auto slash = relative_path.rfind('/');
    return slash == std::string::npos ? std::string()
                                      : std::string(relative_path.substr(0, slash + 1));
}

// Scan `scan` of the catalogue from the walked tree (see the file comment).
scanner::ScanResult derive_scan(const scanner::ScanResult& walked, std::size_t scan,
                                const std::string& tree) {
    scanner::ScanResult result = walked;
    result.root_path = scan == 0 ? tree : "/Volumes/Bench Drive " + std::to_string(scan);
    std::vector<std::size_t> files;
    for (std::size_t i = 0; i < result.entries.size(); ++i) {
        if (!result.entries[i].is_directory) files.push_back(i);
    }
    for (std::size_t ordinal = 0; ordinal < files.size(); ++ordinal) {
        if (ordinal % 20 != 0) result.entries[files[ordinal]].size_bytes += scan;
    }
    for (std::size_t ordinal = 1; ordinal + 1 < files.size(); ordinal += 100) {
        scanner::ScanEntry& copy = result.entries[files[ordinal]];
        const scanner::ScanEntry& source = result.entries[files[ordinal + 1]];
        const std::string folder = parent_of(copy.relative_path());
        if (folder == parent_of(source.relative_path())) continue;  // names are unique per tree
        copy.set_texts({source.file_name(),
                        folder + std::string(source.file_name()),
                        source.extension(),
                        source.modified_at(),
                        {},
                        {}});
        copy.size_bytes = source.size_bytes;
    }
    return result;
}

int generate(const fs::path& dir, const std::string& tree, std::size_t scans) {
    std::atomic<bool> cancel{false};
    auto walked = scanner::scan_folder("bench", tree, cancel, scanner::ScanEnvironment{});
    if (!walked) die("scan failed: " + walked.error());
    for (std::size_t scan = 0; scan < scans; ++scan) {
        auto saved = catalogue::import_catalogue_scan(dir, scan_id(scan),
                                                      derive_scan(*walked, scan, tree), "pending");
        if (!saved) die("save failed: " + saved.error());
    }
    auto db = catalogue::open_catalogue(dir);
    if (!db) die(db.error());
    if (auto status = db->execute("PRAGMA wal_checkpoint(TRUNCATE)"); !status) {
        die(status.error());
    }
    return 0;
}

// The marker names the tree the catalogue was written from and, on a second line, the number of
// scans when it is not the benchmark's own.
void ensure_catalogue(const fs::path& dir, const std::string& tree, std::size_t scans = SCANS) {
    const std::string wanted = scans == SCANS ? tree : tree + "\n" + std::to_string(scans);
    std::ifstream marker(dir / MARKER);
    std::string from, count;
    std::getline(marker, from);
    if (std::getline(marker, count) && !count.empty()) from += "\n" + count;
    if (from == wanted) return;
    std::error_code ec;
    fs::remove_all(dir, ec);
    std::printf("writing the catalogue (%zu scans of %s) into %s\n", scans, tree.c_str(),
                dir.c_str());
    std::fflush(stdout);
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) _exit(generate(dir, tree, scans));
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("generation failed");
    std::ofstream(dir / MARKER) << wanted << "\n";
    std::printf("written in %.1f s\n", ms_since(start) / 1000.0);
}

struct Stats {
    std::vector<double> runs;
    double median() const {
        std::vector<double> sorted = runs;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t n = sorted.size();
        return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    double worst() const { return *std::max_element(runs.begin(), runs.end()); }
};

using Param = std::variant<std::string, std::int64_t>;

struct FloorStatement {
    std::string sql;
    std::vector<Param> params;
};

// Prepares, binds, steps and reads every column of every row; the sum keeps the reads alive.
std::uint64_t run_floor(catalogue::Database& db, const std::vector<FloorStatement>& statements) {
    std::uint64_t sum = 0;
    for (const FloorStatement& statement : statements) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db.handle(), statement.sql.c_str(), -1, &stmt, nullptr) !=
            SQLITE_OK) {
            die(sqlite3_errmsg(db.handle()));
        }
        for (std::size_t i = 0; i < statement.params.size(); ++i) {
            const int at = static_cast<int>(i + 1);
            if (const auto* text = std::get_if<std::string>(&statement.params[i])) {
                sqlite3_bind_text(stmt, at, text->data(), static_cast<int>(text->size()),
                                  SQLITE_STATIC);
            } else {
                sqlite3_bind_int64(stmt, at, std::get<std::int64_t>(statement.params[i]));
            }
        }
        const int columns = sqlite3_column_count(stmt);
        int rc = 0;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(stmt, c)) {
                    case SQLITE_INTEGER:
                        sum += static_cast<std::uint64_t>(sqlite3_column_int64(stmt, c));
                        break;
                    case SQLITE_TEXT: {
                        const unsigned char* text = sqlite3_column_text(stmt, c);
                        const int bytes = sqlite3_column_bytes(stmt, c);
                        sum += bytes > 0 ? text[bytes - 1] + static_cast<std::uint64_t>(bytes) : 0;
                        break;
                    }
                    default:
                        break;
                }
            }
        }
        if (rc != SQLITE_DONE) die(sqlite3_errmsg(db.handle()));
        sqlite3_finalize(stmt);
    }
    return sum;
}

catalogue::Database open_floor_connection(const fs::path& dir) {
    auto db = catalogue::open_catalogue(dir);
    if (!db) die(db.error());
    if (auto status = catalogue::register_unicode_fold(*db); !status) die(status.error());
    return std::move(db).value();
}

// The floor gets a fresh connection each run, opened before its clock starts and closed
// (checkpoint included) before it stops: like the command's, its page cache starts empty, and
// the goal adds the open separately.
double timed_floor(const fs::path& dir, const std::vector<FloorStatement>& statements,
                   std::uint64_t& sink) {
    std::optional<catalogue::Database> db = open_floor_connection(dir);
    const auto start = Clock::now();
    sink += run_floor(*db, statements);
    db.reset();
    return ms_since(start);
}

using Work = util::Result<std::string> (*)(framework::App&, const framework::Invocation&);

// One call of a command's work function, as the command table runs it.
std::size_t run_command(const fs::path& dir, const char* name, Work work, const std::string& args) {
    testing_support::FakeApp app;
    app.data_dir = dir;
    testing_support::Answer answer;
    framework::Invocation invocation = testing_support::make_invocation(name, args, answer);
    auto reply = work(app, invocation);
    if (!reply) die(std::string(name) + ": " + reply.error());
    return reply->size();
}

struct Case {
    std::string label;
    const char* command;
    Work work;
    std::string args;
    std::vector<FloorStatement> floor;
    double ratio_goal = 1.2;
    // Where set, fixed goals in ms for the median and the worst run, in place of the ratio.
    double median_goal_ms = 0;
    double worst_goal_ms = 0;
};

struct Measured {
    Stats command;
    Stats floor;
    std::size_t reply_bytes = 0;
};

Measured measure(const fs::path& dir, const Case& c, int runs) {
    Measured measured;
    std::uint64_t sink = 0;
    const auto floor_run = [&] { return timed_floor(dir, c.floor, sink); };
    // One unmeasured round first, so both start from the same file cache.
    run_command(dir, c.command, c.work, c.args);
    floor_run();
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        measured.reply_bytes = run_command(dir, c.command, c.work, c.args);
        measured.command.runs.push_back(ms_since(start));
        measured.floor.runs.push_back(floor_run());
    }
    if (sink == 1) std::printf(" ");
    return measured;
}

// Peak resident memory a call adds, in a child of its own so earlier calls do not mask it.
long added_peak_kib(const std::function<void()>& work) {
    auto run = bench::run_in_child([&] {
        const long before = peak_rss_kib();
        work();
        return peak_rss_kib() - before;
    });
    return run.ok ? run.record : -1;
}

std::int64_t count_rows(const fs::path& dir, const char* sql) {
    catalogue::Database db = open_floor_connection(dir);
    std::int64_t count = 0;
    auto statement = db.prepare(sql);
    if (!statement) die(statement.error());
    if (auto more = statement->next(); !more || !*more) die("count failed");
    count = sqlite3_column_int64(statement->handle(), 0);
    return count;
}

std::string json_text(const std::string& text) {
    std::string out;
    util::append_json_string(out, text);
    return out;
}

void print_row(const std::string& label, const Measured& m, double open_ms, double ratio_goal,
               bool& all_met, double median_goal_ms = 0, double worst_goal_ms = 0) {
    const bool fixed = median_goal_ms > 0;
    const double goal = fixed ? median_goal_ms : ratio_goal * m.floor.median() + open_ms;
    const bool met = m.command.median() <= goal && (!fixed || m.command.worst() <= worst_goal_ms);
    all_met = all_met && met;
    char goal_text[48];
    if (fixed) {
        std::snprintf(goal_text, sizeof goal_text, "<= %.0f / %.0f", median_goal_ms, worst_goal_ms);
    } else {
        std::snprintf(goal_text, sizeof goal_text, "<= %.2f", goal);
    }
    std::printf("| %-48s | %9.2f | %9.2f | %9.2f | %9.2f | %7.3f | %-14s | %-3s |\n", label.c_str(),
                m.command.median(), m.command.worst(), m.floor.median(), m.floor.worst(),
                m.command.median() / m.floor.median(), goal_text, bench::verdict(met));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string_view(argv[1]) == "--write") {
        const long scans = std::atol(argv[2]);
        if (scans < 1) die("--write needs a number of scans");
        ensure_catalogue(argv[3], fs::absolute(argv[4]).lexically_normal().string(),
                         static_cast<std::size_t>(scans));
        return 0;
    }
    if (argc < 3) die("usage: queries_bench CATALOGUE_DIR TREE [runs] | --write SCANS DIR TREE");
    const fs::path dir = argv[1];
    const std::string tree = fs::absolute(argv[2]).lexically_normal().string();
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;
    const std::string only = argc > 4 ? argv[4] : "";
    const auto wanted = [&](const std::string& label) {
        return label.find(only) != std::string::npos;
    };
    ensure_catalogue(dir, tree);

    const bool cross = wanted("cross_drive");
    const std::int64_t entries = count_rows(dir, "SELECT SUM(entries) FROM scan_sessions");
    // A pass over every entry: counted only when the cross-drive groups are measured.
    const std::int64_t candidates =
        !cross ? 0
               : count_rows(dir,
                            "SELECT COUNT(*) FROM entries WHERE is_directory = 0 AND"
                            " size_bytes > 0 AND modified_at IS NOT NULL");
    std::printf("catalogue: %zu scans, %lld entries, %lld cross-drive candidates; %d runs each\n",
                SCANS, static_cast<long long>(entries), static_cast<long long>(candidates), runs);
    std::printf("catalogue file: %.0f bytes per entry\n",
                static_cast<double>(fs::file_size(dir / catalogue::CATALOGUE_FILE_NAME)) /
                    static_cast<double>(std::max<std::int64_t>(entries, 1)));

    // Peak memory first, while this process is still small.
    const long cross_peak = !cross ? 0 : added_peak_kib([&] {
        run_command(dir, "list_catalogue_cross_drive_duplicate_groups",
                    lib::list_catalogue_cross_drive_duplicate_groups_command, R"({"limit":200})");
    });
    const long cross_floor_peak = !cross ? 0 : added_peak_kib([&] {
        catalogue::Database db = open_floor_connection(dir);
        run_floor(db, {{catalogue::CROSS_DRIVE_CANDIDATES_SQL, {}}});
    });

    Stats open_cost;
    for (int i = 0; i < std::max(runs, 20); ++i) {
        const auto start = Clock::now();
        if (!catalogue::open_catalogue(dir)) die("open failed");
        open_cost.runs.push_back(ms_since(start));
    }
    const double open_ms = open_cost.median();

    const std::string one_scan = scan_id(0);
    const std::string all_sql = catalogue::search_statement_sql(false);
    const std::string one_sql = catalogue::search_statement_sql(true);
    std::vector<Case> cases;
    for (const char* term : {COMMON_TERM, RARE_TERM, TWO_LETTER_TERM}) {
        for (std::int64_t limit : {6, 50}) {
            const std::string text = term;
            cases.push_back({"search all \"" + text + "\" limit " + std::to_string(limit),
                             "search_catalogue_entries",
                             lib::search_catalogue_entries_command,
                             R"({"scanId":null,"query":)" + json_text(text) +
                                 ",\"limit\":" + std::to_string(limit) + "}",
                             {{all_sql, {"%" + text + "%", text, text + "%", limit}}}});
        }
    }
    // Within one scan: each term against the goals; across every scan the worst run's goal.
    for (const char* term : {COMMON_TERM, RARE_TERM, TWO_LETTER_TERM}) {
        const std::string text = term;
        cases.push_back(
            {"search one scan \"" + text + "\" limit 50",
             "search_catalogue_entries",
             lib::search_catalogue_entries_command,
             R"({"scanId":")" + one_scan + R"(","query":)" + json_text(text) + R"(,"limit":50})",
             {{one_sql, {one_scan, "%" + text + "%", text, text + "%", std::int64_t{50}}}},
             1.2,
             150,
             300});
    }
    for (Case& c : cases) {
        if (c.label.rfind("search all", 0) == 0) {
            c.median_goal_ms = 600;
            c.worst_goal_ms = 600;
        }
    }
    const std::string session_sql =
        "SELECT " + std::string(catalogue::SESSION_COLUMNS) + " FROM scan_sessions WHERE id = ?1";
    cases.push_back({"get_catalogue_scan_summary",
                     "get_catalogue_scan_summary",
                     lib::get_catalogue_scan_summary_command,
                     R"({"scanId":")" + one_scan + R"("})",
                     {{session_sql, {one_scan}},
                      {catalogue::SUMMARY_INDEXED_TOTAL_SQL, {one_scan}},
                      {catalogue::SUMMARY_CATEGORIES_SQL, {one_scan}},
                      {catalogue::SUMMARY_DUPLICATE_TOTALS_SQL, {one_scan}}}});
    cases.push_back({"list_catalogue_duplicate_groups 100",
                     "list_catalogue_duplicate_groups",
                     lib::list_catalogue_duplicate_groups_command,
                     R"({"scanId":")" + one_scan + R"(","limit":100})",
                     {{catalogue::DUPLICATE_GROUPS_SQL, {one_scan, std::int64_t{100}}}}});
    cases.push_back({"list_catalogue_cross_drive_duplicate_groups 200",
                     "list_catalogue_cross_drive_duplicate_groups",
                     lib::list_catalogue_cross_drive_duplicate_groups_command,
                     R"({"limit":200})",
                     {{catalogue::CROSS_DRIVE_CANDIDATES_SQL, {}}},
                     1.5});

    std::printf("open + schema: median %.2f ms, worst %.2f ms\n\n", open_ms, open_cost.worst());
    std::printf("| %-48s | %9s | %9s | %9s | %9s | %7s | %-14s | %-3s |\n", "command (ms)",
                "median", "worst", "floor med", "floor wst", "ratio", "goal", "met");
    std::printf("|%s|\n", std::string(136, '-').c_str());
    bool all_met = true;
    for (const Case& c : cases) {
        if (!wanted(c.label)) continue;
        const Measured m = measure(dir, c, runs);
        print_row(c.label, m, open_ms, c.ratio_goal, all_met, c.median_goal_ms, c.worst_goal_ms);
        std::fflush(stdout);
    }

    // Each delete runs on a fresh copy of the catalogue file.
    const fs::path scratch = dir.string() + "-delete";
    const std::string deleted = scan_id(DELETED_SCAN);
    auto fresh_copy = [&] {
        std::error_code ec;
        fs::remove_all(scratch, ec);
        fs::create_directories(scratch);
        fs::copy_file(dir / catalogue::CATALOGUE_FILE_NAME,
                      scratch / catalogue::CATALOGUE_FILE_NAME);
    };
    Measured deletes;
    for (int i = 0; i < (wanted("delete_catalogue_scan") ? DELETE_RUNS : 0); ++i) {
        fresh_copy();
        auto start = Clock::now();
        run_command(scratch, "delete_catalogue_scan", lib::delete_catalogue_scan_command,
                    R"({"scanId":")" + deleted + R"("})");
        deletes.command.runs.push_back(ms_since(start));
        fresh_copy();
        std::uint64_t sink = 0;
        deletes.floor.runs.push_back(
            timed_floor(scratch, {{catalogue::DELETE_SCAN_SQL, {deleted}}}, sink));
    }
    if (!deletes.command.runs.empty()) {
        print_row("delete_catalogue_scan (3 runs)", deletes, open_ms, 1.2, all_met, 3000, 3000);
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);

    const double per_candidate = static_cast<double>(cross_peak) * 1024.0 /
                                 static_cast<double>(std::max<std::int64_t>(candidates, 1));
    const bool memory_met = per_candidate < 300.0;
    std::printf(
        "\ncross-drive peak RSS: +%ld KiB = %.0f bytes per candidate (goal < 300: %s);"
        " floor +%ld KiB = %.0f bytes per candidate\n",
        cross_peak, per_candidate, bench::verdict(memory_met), cross_floor_peak,
        static_cast<double>(cross_floor_peak) * 1024.0 /
            static_cast<double>(std::max<std::int64_t>(candidates, 1)));
    std::printf(
        "goals (searches and delete in fixed ms, median / worst; the rest within 1.2x floor + "
        "open, cross-drive 1.5x): %s\n",
        all_met && memory_met ? "all met" : "not all met");
    return 0;
}
