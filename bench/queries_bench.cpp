// Catalogue query benchmark over a generated catalogue (default 3 scans × 1,000,000 files, a
// third of them also on another scan): search across all scans and within one, and the
// cross-drive groups with the peak resident memory they add per candidate (getrusage). The
// catalogue is written by a child process so that its peak does not hide the query's.
//
//   queries_bench [files_per_scan] [scans]
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "catalogue/connection.h"
#include "catalogue/cross_drive.h"
#include "catalogue/search.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

// File i of scan s: files with i % 3 == 0 are shared with the next scan (same name, size, time).
int generate(const std::filesystem::path& dir, std::size_t files, std::size_t scans) {
    auto db = catalogue::open_catalogue(dir);
    if (!db) return fail(db.error());
    if (auto status = db->execute("BEGIN"); !status) return fail(status.error());
    auto session = db->prepare(
        "INSERT INTO scan_sessions (id, root_path, scanned_at, saved_at, entries, files, folders,"
        " preview_entries_json, skipped_entries, errors, sync_status) VALUES (?1, ?2, 't',"
        " '2024-01-01T00:00:00+00:00', 0, 0, 0, '[]', 0, 0, 'p')");
    auto entry = db->prepare(
        "INSERT INTO entries (scan_id, relative_path, parent_path, file_name, extension,"
        " size_bytes, modified_at, is_directory) VALUES (?1, ?2, ?3, ?4, 'jpg', ?5, ?6, 0)");
    if (!session || !entry) return fail("prepare failed");
    for (std::size_t s = 0; s < scans; ++s) {
        const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950" + std::to_string(s);
        if (auto status = session->run(id, "/Volumes/Drive " + std::to_string(s)); !status) {
            return fail(status.error());
        }
        for (std::size_t i = 0; i < files; ++i) {
            const std::size_t number = (i % 3 == 0) ? i : i + (s + 1) * files;
            const std::string folder = "DCIM/" + std::to_string(number / 500) + "_CANON";
            const std::string name = "IMG_" + std::to_string(number) + ".jpg";
            const std::uint64_t size = 1'000'000 + (number * 7919) % 9'000'000;
            const std::string time = "2023-0" + std::to_string(1 + number % 9) + "-1" +
                                     std::to_string(number % 10) + "T10:00:00Z";
            if (auto status = entry->run(id, folder + "/" + name, folder, name, size, time);
                !status) {
                return fail(status.error());
            }
        }
    }
    if (auto status = db->execute("COMMIT"); !status) return fail(status.error());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t files = argc > 1 ? std::stoul(argv[1]) : 1'000'000;
    const std::size_t scans = argc > 2 ? std::stoul(argv[2]) : 3;
    std::string pattern = (std::filesystem::temp_directory_path() / "tolvane-qbench-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) return fail("mkdtemp failed");
    const std::filesystem::path dir = pattern;

    const auto generate_start = Clock::now();
    const pid_t child = fork();
    if (child == 0) _exit(generate(dir, files, scans));
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail("generation failed");
    std::printf("catalogue: %zu scans x %zu files written in %.2f s\n", scans, files,
                seconds_since(generate_start));

    for (const char* query : {"img_1234", "canon", "no such name"}) {
        auto start = Clock::now();
        auto all = catalogue::search_entries(dir, std::nullopt, query, 100);
        const double across = seconds_since(start);
        start = Clock::now();
        auto one = catalogue::search_entries(
            dir, std::string("0f8fad5b-d9cb-469f-a165-708677289500"), query, 100);
        const double within = seconds_since(start);
        if (!all) return fail(all.error());
        std::printf("search %-14s across all: %6.3f s (%zu matches)  within one: %6.3f s\n", query,
                    across, all->size(), within);
    }

    const long before = peak_rss_kib();
    const auto start = Clock::now();
    auto groups = catalogue::list_cross_drive_duplicate_groups(dir, 0);
    const double elapsed = seconds_since(start);
    if (!groups) return fail(groups.error());
    const long added = peak_rss_kib() - before;
    const double candidates = static_cast<double>(files * scans);
    std::printf(
        "cross-drive: %zu groups from %.0f candidates in %.2f s; peak +%ld KiB = %.0f "
        "bytes per candidate\n",
        groups->groups.size(), candidates, elapsed, added,
        static_cast<double>(added) * 1024.0 / candidates);

    std::error_code ec;
    if (getenv("TOLVANE_BENCH_KEEP") == nullptr)
        std::filesystem::remove_all(dir, ec);
    else
        std::printf("kept %s\n", dir.c_str());
    return 0;
}
