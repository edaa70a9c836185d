// Catalogue benchmark: saving a generated 1,000,000-entry scan against a bare insert loop of
// the same entry rows, and listing a folder of 10,000 children. Prints times, rows/s and the
// peak resident memory the save adds (getrusage), per entry.
//
//   catalogue_bench [entries]
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalogue/connection.h"
#include "catalogue/reads.h"
#include "catalogue/save_scan.h"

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

long current_rss_kib() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Folders of 100 files each.
scanner::ScanResult generated_scan(std::size_t entry_count, const std::string& root) {
    scanner::ScanResult result;
    result.root_path = root;
    result.scanned_at = "2024-03-02T08:00:00Z";
    result.entries.reserve(entry_count);
    scanner::ScanEntry root_entry;
    root_entry.file_name = "disk";
    root_entry.relative_path = ".";
    root_entry.is_directory = true;
    result.entries.push_back(root_entry);
    std::size_t folder_index = 0;
    std::string folder_path;
    while (result.entries.size() < entry_count) {
        if ((result.entries.size() - 1) % 101 == 0) {
            scanner::ScanEntry folder;
            folder.file_name = "Shoot " + std::to_string(folder_index);
            folder.relative_path = "Projects/" + folder.file_name;
            if (folder_index == 0) folder.relative_path = "Projects";
            if (folder_index == 0) folder.file_name = "Projects";
            folder.is_directory = true;
            folder_path = folder.relative_path;
            result.entries.push_back(std::move(folder));
            ++folder_index;
            continue;
        }
        const std::size_t n = result.entries.size();
        scanner::ScanEntry file;
        // Every twentieth file also sits, same name, size and time, in the neighbouring folder.
        const bool duplicate = (n - 1) % 101 % 20 == 0;
        const std::size_t id =
            duplicate ? (folder_index / 2) * 1000 + (n - 1) % 101 + 1000000000 : n;
        file.file_name =
            (duplicate ? "DSC_" : "IMG_") + std::to_string(id) + (n % 3 == 0 ? ".CR3" : ".JPG");
        file.relative_path = folder_path + "/" + file.file_name;
        file.extension = n % 3 == 0 ? "CR3" : "JPG";
        file.size_bytes = 1000000 + id * 7;
        file.modified_at = "2024-01-" + std::to_string(10 + id % 18) +
                           "T10:" + std::to_string(10 + id % 50) + ":00Z";
        result.entries.push_back(std::move(file));
    }
    return result;
}

double bare_insert_loop(const std::filesystem::path& dir, const scanner::ScanResult& result) {
    auto db = catalogue::open_catalogue(dir);
    if (!db) throw std::runtime_error(db.error());
    auto session = db->prepare(
        "INSERT INTO scan_sessions (id, root_path, scanned_at, saved_at, entries, files, "
        "folders, preview_entries_json, skipped_entries, errors, sync_status) VALUES ('bare', "
        "'/bare', 't', 't', 0, 0, 0, '[]', 0, 0, 'p')");
    const auto start = Clock::now();
    (void)db->execute("BEGIN");
    (void)session->run();
    auto insert = db->prepare(
        "INSERT INTO entries (scan_id, relative_path, parent_path, file_name, extension, "
        "size_bytes, modified_at, is_directory, photo_exif_json, thumbnail_r2_key, "
        "thumbnail_content_type, thumbnail_size) VALUES ('bare', ?1, ?2, ?3, ?4, ?5, ?6, ?7, "
        "NULL, NULL, NULL, NULL)");
    for (const auto& entry : result.entries) {
        if (entry.relative_path == ".") continue;
        auto status = insert->run(entry.relative_path, catalogue::parent_path(entry.relative_path),
                                  entry.file_name, entry.extension, entry.size_bytes,
                                  entry.modified_at, entry.is_directory);
        if (!status) throw std::runtime_error(status.error());
    }
    (void)db->execute("COMMIT");
    return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::stoul(argv[1]) : 1000000;
    char pattern[] = "/tmp/tolvane-bench-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);

    const auto generated = generated_scan(count, "/media/bench");
    // The bare loop first, so that neither run pays for faulting in the generated scan.
    const double bare_s = bare_insert_loop(dir / "bare", generated);
    const long before_kib = current_rss_kib();
    const long peak_before_kib = peak_rss_kib();

    auto start = Clock::now();
    auto saved = catalogue::import_catalogue_scan(dir / "import", "bench", generated, "pending");
    const double import_s = seconds_since(start);
    if (!saved) {
        std::fprintf(stderr, "%s\n", saved.error().c_str());
        return 1;
    }
    const long peak_kib = peak_rss_kib();
    const long added_kib = peak_kib - std::max(before_kib, peak_before_kib);

    // A folder of 10,000 children.
    scanner::ScanResult wide;
    wide.root_path = "/media/wide";
    wide.scanned_at = "2024-03-02T08:00:00Z";
    for (int i = 0; i < 10000; ++i) {
        scanner::ScanEntry file;
        file.file_name = "frame_" + std::to_string(i) + ".jpg";
        file.relative_path = "frames/" + file.file_name;
        file.extension = "jpg";
        file.size_bytes = 5000 + static_cast<std::uint64_t>(i);
        file.modified_at = "2024-01-01T00:00:00Z";
        wide.entries.push_back(std::move(file));
    }
    if (auto status = catalogue::import_catalogue_scan(dir / "import", "wide", wide, "pending");
        !status) {
        std::fprintf(stderr, "%s\n", status.error().c_str());
        return 1;
    }
    start = Clock::now();
    auto children = catalogue::list_folder_children(dir / "import", "wide", "frames");
    const double children_s = seconds_since(start);

    std::printf("| case | rows | seconds | rows/s |\n|---|---|---|---|\n");
    std::printf("| import_catalogue_scan | %zu | %.2f | %.0f |\n", count, import_s,
                count / import_s);
    std::printf("| bare entry insert loop | %zu | %.2f | %.0f |\n", count, bare_s, count / bare_s);
    std::printf("| list_folder_children (10,000) | %zu | %.4f | %.0f |\n",
                children ? children->size() : 0, children_s,
                (children ? children->size() : 0) / children_s);
    std::printf("\nimport / bare: %.2fx\n", import_s / bare_s);
    std::printf("peak RSS %ld KiB; added by the import %ld KiB = %.0f bytes per entry\n", peak_kib,
                added_kib, added_kib * 1024.0 / static_cast<double>(count));

    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
