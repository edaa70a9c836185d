// Catalogue benchmark over the scan of the fixed-seed benchmark tree (gen_tree, about 1,000,000
// entries): import_catalogue_scan read through the command's own argument reader from its JSON
// text, into an empty catalogue and into one that already holds three such scans, against a bare
// loop inserting the same entry rows (one prepared statement, one transaction, same schema) and
// the sqlite3 tool's .import of them and the floor (the same rows into a table with only its
// primary key), with the save's stages; then the folder and entry reads, and the deletes of the
// catalogue's only scan and of one of five (and the purge of its entry rows that follows the
// answer). Every case runs in a child process of its own so that its peak resident size (wait4)
// is its own.
//
//   bench_catalogue TREE      (TREE made by gen_tree; scripts/bench makes it)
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
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/connection.h"
#include "catalogue/delete_scans.h"
#include "catalogue/reads.h"
#include "catalogue/save_scan.h"
#include "child_run.h"
#include "lib/command_args.h"
#include "scanner/scan.h"
#include "verdict.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long current_rss_kib() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "bench_catalogue: %s\n", message.c_str());
    std::fflush(stderr);
    ::_exit(1);
}

template <class T>
T checked(util::Result<T> result) {
    if (!result) die(result.error());
    return std::move(result).value();
}

void checked(util::Status status) {
    if (!status) die(status.error());
}

// What a child reports back; the parent adds the child's peak resident size.
struct Measure {
    double seconds = 0;
    double cpu_seconds = 0;   // user and system time of the measured work: steadier than wall
    double read_seconds = 0;  // the argument reader's share of `seconds`, where there is one
    long base_kib = 0;        // resident size just before the measured work
    long read_kib = 0;        // resident size once the reader has made the ScanResult
    std::uint64_t rows = 0;
    long peak_kib = 0;
    // The save's stages (catalogue::SaveStageTimes), copied so the record stays plain.
    int stage_count = 0;
    char stage_names[20][56] = {};
    double stage_seconds[20] = {};
};

void keep_stages(Measure& measure, const catalogue::SaveStageTimes& times) {
    for (const auto& [name, seconds] : times.stages) {
        if (measure.stage_count == 20) break;
        std::snprintf(measure.stage_names[measure.stage_count], 56, "%s", name.c_str());
        measure.stage_seconds[measure.stage_count++] = seconds;
    }
}

template <class Work>
Measure in_child(Work work) {
    auto run = bench::run_in_child(work);
    if (!run.ok) die("a case failed");
    run.record.peak_kib = run.peak_kib;
    return run.record;
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

void write_file(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
    if (!out) die("cannot write " + file.string());
}

struct ImportArgs {
    std::string scan_id;
    scanner::ScanResult result;
    std::string sync_status;
};

// The command's reading of its arguments, as import_catalogue_scan does it.
ImportArgs read_import_args(std::string_view text) {
    auto args =
        lib::CommandArgs::with_streamed_scan_result("import_catalogue_scan", text, "result");
    ImportArgs read;
    read.scan_id = checked(args.text("scanId"));
    read.result = checked(args.scan_result("result"));
    read.sync_status = checked(args.text("syncStatus"));
    return read;
}

std::string import_args_text(const std::string& scan_id, const scanner::ScanResult& result) {
    std::string text = R"({"scanId":)";
    text += nlohmann::json(scan_id).dump();
    text += R"(,"result":)";
    scanner::write_json(text, result);
    text += R"(,"syncStatus":"pending"})";
    return text;
}

std::uint64_t stored_rows(const scanner::ScanResult& result) {
    return static_cast<std::uint64_t>(std::count_if(
        result.entries.begin(), result.entries.end(),
        [](const scanner::ScanEntry& entry) { return entry.relative_path() != "."; }));
}

scanner::ScanResult scan_tree(const fs::path& tree) {
    std::atomic<bool> cancel{false};
    return checked(scanner::scan_folder("bench", tree, cancel, scanner::ScanEnvironment{}));
}

void append_csv_field(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// The entry rows for the sqlite3 tool; CSV has no NULL, so absent values become empty texts.
std::string entry_rows_csv(const std::string& scan_id, const scanner::ScanResult& result) {
    std::string out;
    for (const scanner::ScanEntry& entry : result.entries) {
        if (entry.relative_path() == ".") continue;
        append_csv_field(out, scan_id);
        out += ',';
        append_csv_field(out, entry.relative_path());
        out += ',';
        append_csv_field(out, catalogue::parent_path(entry.relative_path()));
        out += ',';
        append_csv_field(out, entry.file_name());
        out += ',';
        append_csv_field(out, entry.extension().value_or(""));
        out += ',';
        out += std::to_string(entry.size_bytes);
        out += ',';
        append_csv_field(out, entry.modified_at().value_or(""));
        out += entry.is_directory ? ",1" : ",0";
        out += ",,,,\n";
    }
    return out;
}

constexpr std::string_view INSERT_BARE_SESSION =
    "INSERT INTO scan_sessions (id, root_path, scanned_at, saved_at, entries, files, folders, "
    "preview_entries_json, skipped_entries, errors, sync_status) VALUES (?1, ?2, 't', 't', 0, 0, "
    "0, '[]', 0, 0, 'p')";

// The bare loop itself: one prepared statement for every entry row, then the commit.
void insert_rows_and_commit(catalogue::Database& db, const std::string& scan_id,
                            const scanner::ScanResult& result) {
    auto insert = checked(db.prepare(
        "INSERT INTO entries (scan_id, relative_path, parent_path, file_name, extension, "
        "size_bytes, modified_at, is_directory, photo_exif_json, thumbnail_r2_key, "
        "thumbnail_content_type, thumbnail_size) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, NULL, "
        "NULL, NULL, NULL)"));
    for (const scanner::ScanEntry& entry : result.entries) {
        if (entry.relative_path() == ".") continue;
        checked(insert.run(scan_id, entry.relative_path(),
                           catalogue::parent_path(entry.relative_path()), entry.file_name(),
                           entry.extension(), entry.size_bytes, entry.modified_at(),
                           entry.is_directory));
    }
    checked(db.execute("COMMIT"));
}

// The floor inside the schema: the same entry rows, one prepared statement, one transaction;
// with `save_cache`, on a connection with the save's page cache.
double bare_insert_loop(const fs::path& dir, const std::string& scan_id,
                        const scanner::ScanResult& result, bool save_cache) {
    const auto start = Clock::now();
    auto db = checked(catalogue::open_catalogue(dir));
    if (save_cache) checked(db.execute(catalogue::SAVE_PRAGMAS));
    checked(db.execute("BEGIN"));
    checked(checked(db.prepare(INSERT_BARE_SESSION)).run(scan_id, "/bare/" + scan_id));
    insert_rows_and_commit(db, scan_id, result);
    return seconds_since(start);
}

// The disk-and-B-tree floor: the same entry rows by a bare prepared-statement loop into a table
// of the same columns with only its primary key (no foreign key, no other index), one
// transaction, in a fresh file.
double primary_key_only_loop(const fs::path& dir, const std::string& scan_id,
                             const scanner::ScanResult& result) {
    fs::create_directories(dir);
    const auto start = Clock::now();
    auto db = checked(catalogue::Database::open(dir / "floor.sqlite3"));
    // The save defers its checkpoint past its clock; so does the floor.
    checked(db.execute("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0"));
    checked(db.execute(
        "CREATE TABLE entries (scan_id TEXT NOT NULL, relative_path TEXT NOT NULL, parent_path "
        "TEXT NOT NULL, file_name TEXT NOT NULL, extension TEXT, size_bytes INTEGER NOT NULL, "
        "modified_at TEXT, is_directory INTEGER NOT NULL, photo_exif_json TEXT, thumbnail_r2_key "
        "TEXT, thumbnail_content_type TEXT, thumbnail_size INTEGER, PRIMARY KEY (scan_id, "
        "relative_path))"));
    checked(db.execute("BEGIN"));
    insert_rows_and_commit(db, scan_id, result);
    return seconds_since(start);
}

Measure measured_floor(const fs::path& args_file, const fs::path& dir) {
    const ImportArgs args = read_import_args(read_file(args_file));
    Measure measure;
    const double cpu_start = cpu_seconds();
    measure.seconds = primary_key_only_loop(dir, "bare", args.result);
    measure.cpu_seconds = cpu_seconds() - cpu_start;
    measure.rows = stored_rows(args.result);
    return measure;
}

// What the save and delete leave to a thread after they answer, done before the child ends (and
// kills that thread), so the next case finds the catalogue as the application would leave it.
void settle(const fs::path& dir) {
    auto db = checked(catalogue::open_catalogue(dir));
    checked(db.execute("PRAGMA wal_checkpoint(TRUNCATE)"));
}

// The command from its argument text: the reader, then the save.
Measure measured_import(const fs::path& args_file, const fs::path& catalogue_dir) {
    const std::string text = read_file(args_file);
    Measure measure;
    measure.base_kib = current_rss_kib();
    const double cpu_start = cpu_seconds();
    const auto start = Clock::now();
    ImportArgs args = read_import_args(text);
    measure.read_seconds = seconds_since(start);
    measure.read_kib = current_rss_kib();
    catalogue::SaveStageTimes stages;
    checked(catalogue::import_catalogue_scan(catalogue_dir, args.scan_id, args.result,
                                             args.sync_status, &stages));
    measure.seconds = seconds_since(start);
    keep_stages(measure, stages);
    settle(catalogue_dir);
    measure.cpu_seconds = cpu_seconds() - cpu_start;
    measure.rows = stored_rows(args.result);
    return measure;
}

Measure measured_bare_loop(const fs::path& args_file, const fs::path& catalogue_dir,
                           bool save_cache) {
    const ImportArgs args = read_import_args(read_file(args_file));
    Measure measure;
    measure.base_kib = current_rss_kib();
    const double cpu_start = cpu_seconds();
    measure.seconds = bare_insert_loop(catalogue_dir, "bare", args.result, save_cache);
    measure.cpu_seconds = cpu_seconds() - cpu_start;
    measure.rows = stored_rows(args.result);
    return measure;
}

// The sqlite3 tool's .import of the CSV rows into the same schema, foreign keys on.
Measure measured_sqlite3_import(const fs::path& csv_file, const fs::path& catalogue_dir,
                                std::uint64_t rows) {
    {
        auto db = checked(catalogue::open_catalogue(catalogue_dir));
        checked(checked(db.prepare(INSERT_BARE_SESSION)).run("csv", "/csv"));
    }
    const fs::path script = catalogue_dir / "import.sql";
    write_file(script, "PRAGMA foreign_keys = ON;\n.mode csv\n.import '" + csv_file.string() +
                           "' entries\n");
    const std::string database = (catalogue_dir / catalogue::CATALOGUE_FILE_NAME).string();
    const auto start = Clock::now();
    const pid_t tool = ::fork();
    if (tool == 0) {
        if (!std::freopen(script.c_str(), "r", stdin)) ::_exit(127);
        ::execlp("sqlite3", "sqlite3", "-bail", database.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(tool, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("sqlite3 .import failed");
    Measure measure;
    measure.seconds = seconds_since(start);
    measure.cpu_seconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
                          usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    measure.rows = rows;
    measure.peak_kib = usage.ru_maxrss;
    return measure;
}

// Fastest of `rounds` runs; each read opens its own connection, as the command does.
template <class Read>
Measure fastest_read(int rounds, Read read) {
    Measure best;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        const std::uint64_t rows = read();
        const double seconds = seconds_since(start);
        if (i == 0 || seconds < best.seconds) best.seconds = seconds;
        best.rows = rows;
    }
    return best;
}

void print_row(const char* name, const Measure& m) {
    if (m.rows == 0 && m.seconds == 0) return;  // not measured in this run
    std::printf("| %s | %llu | %.3f | %.0f | %.1f | %.1f |\n", name,
                static_cast<unsigned long long>(m.rows), m.seconds,
                m.seconds > 0 ? static_cast<double>(m.rows) / m.seconds : 0.0, m.cpu_seconds,
                m.peak_kib / 1024.0);
}

double bytes_per_row(long kib, std::uint64_t rows) {
    return rows ? kib * 1024.0 / static_cast<double>(rows) : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    // "saves": only the saves, their floor and the deletes (a shorter run for repeats).
    if (argc != 2 && !(argc == 3 && std::string_view(argv[2]) == "saves")) {
        std::fprintf(stderr, "usage: bench_catalogue TREE [saves]   (a tree made by gen_tree)\n");
        return 2;
    }
    const bool all = argc == 2;
    const fs::path tree = argv[1];
    char pattern[] = "/tmp/tolvane-catalogue-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) die("mkdtemp");
    const fs::path dir = pattern;
    const fs::path args_file = dir / "import-args.json";
    const fs::path wide_args_file = dir / "wide-args.json";
    const fs::path csv_file = dir / "entries.csv";
    const fs::path gen_tree = fs::read_symlink("/proc/self/exe").parent_path() / "gen_tree";

    // The inputs: the tree's scan as the command's argument text and as CSV rows, and the scan of
    // a generated folder of 10,000 files for the wide folder read.
    std::uint64_t rows = 0;
    {
        const Measure scanned = in_child([&] {
            const scanner::ScanResult result = scan_tree(tree);
            write_file(args_file, import_args_text("bench", result));
            write_file(csv_file, entry_rows_csv("csv", result));
            const fs::path wide_tree = dir / "wide-tree";
            const std::string command =
                gen_tree.string() + " " + wide_tree.string() + " 1 10000 >/dev/null";
            if (std::system(command.c_str()) != 0) die("gen_tree failed");
            write_file(wide_args_file, import_args_text("wide", scan_tree(wide_tree)));
            Measure measure;
            measure.rows = stored_rows(result);
            return measure;
        });
        rows = scanned.rows;
    }
    std::printf("scan of %s: %llu entry rows (the root itself not stored)\n\n", tree.c_str(),
                static_cast<unsigned long long>(rows));

    const Measure floor = in_child([&] { return measured_floor(args_file, dir / "floor"); });
    fs::remove_all(dir / "floor");
    Measure bare_empty, bare_cached, bare_three, tool_import, root_children, wide_children,
        all_entries;
    if (all)
        bare_empty =
            in_child([&] { return measured_bare_loop(args_file, dir / "bare-empty", false); });
    fs::remove_all(dir / "bare-empty");
    if (all)
        bare_cached =
            in_child([&] { return measured_bare_loop(args_file, dir / "bare-empty", true); });
    fs::remove_all(dir / "bare-empty");
    const Measure import_empty = in_child([&] { return measured_import(args_file, dir / "one"); });
    // The same root saved again: the save first deletes the million-entry session it replaces.
    const Measure resave = in_child([&] { return measured_import(args_file, dir / "one"); });
    const Measure file_size = in_child([&] {
        auto db = checked(catalogue::open_catalogue(dir / "one"));
        checked(db.execute("PRAGMA wal_checkpoint(TRUNCATE)"));
        Measure measure;
        measure.rows =
            static_cast<std::uint64_t>(fs::file_size(dir / "one" / catalogue::CATALOGUE_FILE_NAME));
        return measure;
    });

    // Three such scans under other roots; a copy of that catalogue for the floor in the same state.
    in_child([&] {
        ImportArgs args = read_import_args(read_file(args_file));
        for (int i = 1; i <= 3; ++i) {
            args.result.root_path = "/media/drive-" + std::to_string(i);
            checked(catalogue::import_catalogue_scan(dir / "four", "drive-" + std::to_string(i),
                                                     args.result, "pending"));
        }
        settle(dir / "four");
        // The file alone: settled, it holds everything, and a save's checkpoint thread may be
        // closing its connection (which removes the log files) meanwhile.
        fs::create_directories(dir / "bare-four");
        fs::copy_file(dir / "four" / catalogue::CATALOGUE_FILE_NAME,
                      dir / "bare-four" / catalogue::CATALOGUE_FILE_NAME);
        return Measure{};
    });
    if (all)
        bare_three =
            in_child([&] { return measured_bare_loop(args_file, dir / "bare-four", false); });
    fs::remove_all(dir / "bare-four");
    const Measure import_three = in_child([&] { return measured_import(args_file, dir / "four"); });
    // A fifth, then the delete of one of the five.
    in_child([&] {
        ImportArgs args = read_import_args(read_file(args_file));
        args.result.root_path = "/media/drive-4";
        checked(catalogue::import_catalogue_scan(dir / "four", "drive-4", args.result, "pending"));
        settle(dir / "four");
        return Measure{};
    });
    const Measure delete_of_five = in_child([&] {
        Measure measure;
        const double cpu_start = cpu_seconds();
        const auto start = Clock::now();
        checked(catalogue::delete_scan(dir / "four", "drive-2"));
        measure.seconds = seconds_since(start);
        measure.cpu_seconds = cpu_seconds() - cpu_start;
        // What the command leaves to a thread after it answers.
        const auto purge_start = Clock::now();
        checked(catalogue::finish_entry_purges(dir / "four"));
        measure.read_seconds = seconds_since(purge_start);
        settle(dir / "four");
        measure.rows = rows;
        return measure;
    });
    fs::remove_all(dir / "four");
    if (all) tool_import = measured_sqlite3_import(csv_file, dir / "csv", rows);
    fs::remove_all(dir / "csv");

    // The reads, on the one-scan catalogue with the wide folder's scan added.
    std::string wide_folder;
    if (all)
        in_child([&] {
            ImportArgs args = read_import_args(read_file(wide_args_file));
            checked(catalogue::import_catalogue_scan(dir / "one", args.scan_id, args.result,
                                                     args.sync_status));
            return Measure{};
        });
    for (const auto& item : fs::directory_iterator(dir / "wide-tree")) {
        if (!all) break;
        wide_folder = item.path().filename().string();
    }
    const auto children_of = [&](const char* scan_id, const std::string& folder) {
        return [&dir, scan_id, folder] {
            return fastest_read(5, [&] {
                return static_cast<std::uint64_t>(
                    checked(catalogue::list_catalogue_folder_children(dir / "one", scan_id, folder))
                        .size());
            });
        };
    };
    if (all) root_children = in_child(children_of("bench", ""));
    if (all) wide_children = in_child(children_of("wide", wide_folder));
    if (all)
        all_entries = in_child([&] {
            Measure measure;
            measure.base_kib = current_rss_kib();
            const auto start = Clock::now();
            const auto entries = checked(catalogue::list_scan_entries(dir / "one", "bench"));
            measure.seconds = seconds_since(start);
            std::string reply;
            scanner::write_json(reply, entries);
            measure.read_seconds = seconds_since(start) - measure.seconds;
            measure.rows = entries.size();
            return measure;
        });

    // The wide scan goes first, so the tree's scan is the only one when it is deleted.
    if (all)
        in_child([&] {
            checked(catalogue::delete_scan(dir / "one", "wide"));
            return Measure{};
        });
    const Measure delete_only = in_child([&] {
        Measure measure;
        const double cpu_start = cpu_seconds();
        const auto start = Clock::now();
        checked(catalogue::delete_scan(dir / "one", "bench"));
        measure.seconds = seconds_since(start);
        measure.cpu_seconds = cpu_seconds() - cpu_start;
        settle(dir / "one");
        measure.rows = rows;
        return measure;
    });

    std::printf(
        "| case | rows | wall s | rows/s | CPU s | peak RSS MiB |\n|---|---|---|---|---|---|\n");
    print_row("import_catalogue_scan from JSON text, empty catalogue", import_empty);
    print_row("import_catalogue_scan from JSON text, same root saved again", resave);
    print_row("import_catalogue_scan from JSON text, 3 scans held", import_three);
    print_row("floor: bare loop, table with only its primary key, fresh file", floor);
    print_row("bare insert loop, empty catalogue", bare_empty);
    print_row("bare insert loop, empty catalogue, the save's page cache", bare_cached);
    print_row("bare insert loop, 3 scans held", bare_three);
    print_row("sqlite3 .import (CSV), empty catalogue", tool_import);
    print_row("list_catalogue_folder_children of the root", root_children);
    print_row("list_catalogue_folder_children, 10,000-child folder", wide_children);
    print_row("list_catalogue_scan_entries, whole scan", all_entries);
    print_row("delete_catalogue_scan of the only scan", delete_only);
    print_row("delete_catalogue_scan of one of five scans", delete_of_five);

    const auto ratios = [](const char* floor, const Measure& import, const Measure& bare) {
        std::printf(
            "import / %s: %.2fx wall, %.2fx CPU; the argument reader took %.2f s of the import, "
            "the save alone %.2fx wall\n",
            floor, import.seconds / bare.seconds, import.cpu_seconds / bare.cpu_seconds,
            import.read_seconds, (import.seconds - import.read_seconds) / bare.seconds);
    };
    std::printf("\nSave from text against the floor (goal <= 5 s and <= 2.5x the floor):\n");
    for (const auto& [name, import] :
         {std::pair{"fresh", &import_empty}, std::pair{"replacing", &resave},
          std::pair{"3 scans held", &import_three}}) {
        const double ratio = import->seconds / floor.seconds;
        std::printf("| %s | %.2f s | floor %.2f s | %.2fx | %s |\n", name, import->seconds,
                    floor.seconds, ratio, bench::verdict(import->seconds <= 5.0 && ratio <= 2.5));
    }
    std::printf(
        "delete one of five: %.2f s (goal <= 3 s: %s); its entry rows purged after the answer in "
        "%.2f s\n",
        delete_of_five.seconds, bench::verdict(delete_of_five.seconds <= 3.0),
        delete_of_five.read_seconds);
    for (const auto& [name, import] :
         {std::pair{"fresh", &import_empty}, std::pair{"replacing", &resave},
          std::pair{"3 scans held", &import_three}}) {
        std::printf(
            "\nstages of the save, %s:\n| stage | s |\n|---|---|\n| argument reader (parse) | "
            "%.3f |\n",
            name, import->read_seconds);
        for (int i = 0; i < import->stage_count; ++i) {
            std::printf("| %s | %.3f |\n", import->stage_names[i], import->stage_seconds[i]);
        }
    }
    std::printf("\n");
    if (all) {
        ratios("bare loop, empty catalogue", import_empty, bare_empty);
        ratios("bare loop with the save's page cache", import_empty, bare_cached);
        ratios("bare loop, 3 scans held", import_three, bare_three);
    }
    for (const Measure* import : {&import_empty, &import_three}) {
        std::printf(
            "import peak over the loaded argument text: %.0f bytes per entry (the ScanResult "
            "alone %.0f, the rest the save); with the text %.0f\n",
            bytes_per_row(import->peak_kib - import->base_kib, import->rows),
            bytes_per_row(import->read_kib - import->base_kib, import->rows),
            bytes_per_row(import->peak_kib, import->rows));
    }
    std::printf("list_catalogue_scan_entries: its reply text written in %.3f s more\n",
                all_entries.read_seconds);
    std::printf(
        "re-save / fresh save: %.2fx wall (goal <= 1.3x: %s); catalogue file of the one scan: %.0f "
        "bytes per entry\n",
        resave.seconds / import_empty.seconds,
        bench::verdict(resave.seconds / import_empty.seconds <= 1.3),
        static_cast<double>(file_size.rows) /
            static_cast<double>(std::max<std::uint64_t>(rows, 1)));

    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
