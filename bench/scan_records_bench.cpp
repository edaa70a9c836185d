// Reading a big command argument and writing a big reply: the streaming reader and the record
// writers against a DOM parse and a DOM reply. Each way runs in its own child process so that its
// peak resident size (getrusage) is its own.
//   bench_scan_records [entries [way]]   (default 1000000 entries; ways lex, nlex, sax, pieces,
//   dom)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "lib/command_args.h"
#include "scanner/scan_records.h"
#include "util/json_reader.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The first two fields of statm count pages, total and resident, hence the multiplication by the
// page size. If the file cannot be read, the result is 0.
double rss_mib_now() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// CPU seconds of this process: steadier than wall time on a shared machine.
double cpu_seconds() {
    // User and system time are added, so time the kernel spends on page faults for large
    // allocations counts too.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Linux gives ru_maxrss in KiB. It is a high-water mark that does not fall when memory is freed,
// so two ways run in one process would share the larger figure.
double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Everything follows from the index, so each run reads the same text. Index 1234 gives
// IMG_101234.JPG in Photos/2009/album-234/, day 2024-03-02, a size of 257 * 1000003 bytes and no
// EXIF data.
scanner::ScanEntry sample_entry(std::size_t i) {
    scanner::ScanEntry entry;
    const std::string name = "IMG_" + std::to_string(100000 + i) + ".JPG";
    const std::string path = "Photos/" + std::to_string(2000 + i % 25) + "/album-" +
                             std::to_string(i % 1000) + "/" + name;
    // The day stays between 1 and 9, so the fixed 0 in front of it always makes a valid two-digit
    // day.
    const std::string time = "2024-03-0" + std::to_string(1 + i % 9) + "T10:11:12.345+00:00";
    entry.set_texts({name, path, "JPG", time, {}, {}});
    entry.size_bytes = 1000003 * (i % 977);
    // One entry in ten carries EXIF data, and only three of its fields are set, so the writers
    // also meet records that are partly empty.
    if (i % 10 == 0) {
        entry.photo_exif = scanner::PhotoExif{};
        entry.photo_exif->width = 6000;
        entry.photo_exif->height = 4000;
        entry.photo_exif->camera_make = "Camera";
    }
    return entry;
}

// The entries are written one by one into the text, with no DOM on the way. The comma goes before
// each entry but the first, so the list stays valid JSON for a count of 0 or 1 too.
std::string argument_text(std::size_t count) {
    std::string text = R"({"scanId":"3f0c6b1e-0a4e-4f43-9a57-5d7e2f3c9b10","result":{"entries":[)";
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) text += ',';
        scanner::write_json(text, sample_entry(i));
    }
    text += R"(],"errors":[],"rootPath":"/Volumes/Drive","rootTotalBytes":2000000000000,)"
            R"("rootAvailableBytes":1000000000000,"scannedAt":"2024-03-01T10:11:12+00:00",)"
            R"("skippedEntries":0},"syncStatus":"pending"})";
    return text;
}

// ordered_json keeps the keys in the order they are listed here, where plain nlohmann::json would
// sort them. A missing photo_exif becomes null, and so does each unset field inside a present one.
nlohmann::ordered_json dom_entry(const scanner::ScanEntry& e) {
    nlohmann::ordered_json exif = nullptr;
    if (e.photo_exif) {
        const auto& x = *e.photo_exif;
        // The return type is spelled out because the two returns have different types, which a
        // lambda could not deduce.
        const auto opt = [](const auto& v) -> nlohmann::ordered_json {
            if (v) return *v;
            return nullptr;
        };
        exif = {{"capturedAt", opt(x.captured_at)},
                {"width", opt(x.width)},
                {"height", opt(x.height)},
                {"cameraMake", opt(x.camera_make)},
                {"cameraModel", opt(x.camera_model)},
                {"lensModel", opt(x.lens_model)},
                {"aperture", opt(x.aperture)},
                {"exposureTime", opt(x.exposure_time)},
                {"exposureBias", opt(x.exposure_bias)},
                {"focalLength", opt(x.focal_length)},
                {"iso", opt(x.iso)},
                {"orientation", opt(x.orientation)},
                {"colorSpace", opt(x.color_space)}};
    }
    const auto opt = [](const auto& v) -> nlohmann::ordered_json {
        if (v) return *v;
        return nullptr;
    };
    return {{"fileName", e.file_name()},
            {"relativePath", e.relative_path()},
            {"extension", opt(e.extension())},
            {"sizeBytes", e.size_bytes},
            {"modifiedAt", opt(e.modified_at())},
            {"isDirectory", e.is_directory},
            {"photoExif", exif},
            {"thumbnailR2Key", opt(e.thumbnail_r2_key())},
            {"thumbnailContentType", opt(e.thumbnail_content_type())},
            {"thumbnailSize", opt(e.thumbnail_size)}};
}

// A SAX that keeps nothing: the floor of any streaming reader.
struct NullSax {
    // Returning true tells the reader to go on. Both lex and nlex drive this same type, so the
    // difference between their times comes from the readers alone.
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(std::int64_t) { return true; }
    bool number_unsigned(std::uint64_t) { return true; }
    bool number_float(double, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    bool binary(nlohmann::json::binary_t&) { return true; }
    bool start_object(std::size_t) { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_object() { return true; }
    bool end_array() { return true; }
    bool key(std::string&) { return true; }
    // Returning false stops the parse; sax_parse then returns false as well and run_way aborts.
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) {
        return false;
    }
    bool json_error(std::size_t) { return false; }
};

// Reads the `import_catalogue_scan` arguments and writes the entries back as one reply list.
void run_way(const std::string& way, const std::string& text) {
    // The argument text is already in memory at this point, so the peak less this figure is
    // roughly what the way itself adds.
    const double start_rss = rss_mib_now();
    const double start_cpu = cpu_seconds();
    const auto read_start = Clock::now();
    std::string reply;
    std::size_t entries = 0;
    double read_s = 0;
    double write_s = 0;
    if (way == "lex") {
        NullSax sax;
        // Aborting ends the child by a signal, which main reports as a failed way. Neither this
        // way nor nlex keeps entries or writes a reply, so those columns stay 0.
        if (!util::JsonReader<NullSax>(sax, text).read()) std::abort();
        read_s = seconds_since(read_start);
    } else if (way == "nlex") {  // the same with nlohmann's reader
        NullSax sax;
        if (!nlohmann::json::sax_parse(text.begin(), text.end(), &sax)) std::abort();
        read_s = seconds_since(read_start);
    } else if (way == "pieces") {  // the streaming reader as the text arrives, 1 MiB at a time
        std::size_t at = 0;
        const scanner::TextPieces pieces = [&](std::string& piece) {
            if (at == text.size()) return false;
            // assign stops at the end of the text, so the last piece may be shorter, and advancing
            // by the piece's real size lands exactly on text.size(). A text of 2.5 MiB arrives as
            // pieces of 1, 1 and 0.5 MiB, and the next call returns false.
            piece.assign(text, at, 1 << 20);
            at += piece.size();
            return true;
        };
        auto result = scanner::read_scan_result_argument(pieces, text.size(), "result");
        if (!result || !*result) std::abort();
        read_s = seconds_since(read_start);
        entries = (*result)->entries.size();
        const auto write_start = Clock::now();
        scanner::write_json(reply, (*result)->entries);
        write_s = seconds_since(write_start);
    } else if (way == "sax") {
        const auto args =
            lib::CommandArgs::with_streamed_scan_result("import_catalogue_scan", text, "result");
        // Both arguments are fetched before the read clock is stopped, as in the dom way, so the
        // two read times cover the same requests.
        auto scan_id = args.text("scanId");
        auto result = args.scan_result("result");
        if (!scan_id || !result) std::abort();
        read_s = seconds_since(read_start);
        entries = result->entries.size();
        const auto write_start = Clock::now();
        scanner::write_json(reply, result->entries);
        write_s = seconds_since(write_start);
    } else {
        // The parsed document lives until the end of this branch, so the peak counts it together
        // with the entries, the reply list and the reply text.
        const nlohmann::json parsed = nlohmann::json::parse(text);
        const lib::CommandArgs args("import_catalogue_scan", parsed, "");
        auto scan_id = args.text("scanId");
        auto result = args.scan_result("result");
        if (!scan_id || !result) std::abort();
        read_s = seconds_since(read_start);
        entries = result->entries.size();
        const auto write_start = Clock::now();
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto& entry : result->entries) list.push_back(dom_entry(entry));
        // Compact output with non-ASCII text left as it is. The replace handler substitutes
        // invalid UTF-8, where the default one would throw.
        reply = list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        write_s = seconds_since(write_start);
    }
    // The suffix test matches both lex and nlex, whose reply is empty. For the others, half the
    // argument's length is a rough lower bound that a reply with many entries missing would not
    // reach.
    if (!way.ends_with("lex") && reply.size() < text.size() / 2)
        std::abort();  // every entry written
    std::printf("%-4s  %9zu  %8.2f  %8.2f  %8.2f  %9.0f  %9.0f\n", way.c_str(), entries, read_s,
                write_s, cpu_seconds() - start_cpu, start_rss, peak_rss_mib());
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    // Built once before any fork, so each child starts with the same text already in memory and
    // building it counts in none of the timings.
    const std::string text = argument_text(count);
    std::printf("argument text: %.1f MiB, %zu entries, sizeof(ScanEntry) %zu bytes\n",
                static_cast<double>(text.size()) / 1048576.0, count, sizeof(scanner::ScanEntry));
    std::printf("way     entries    read s   write s     cpu s  start MiB   peak MiB\n");
    // Output still in the buffer would be copied into each child by fork and printed again by the
    // child's own flush.
    std::fflush(stdout);
    for (const std::string way : {"lex", "nlex", "sax", "pieces", "dom"}) {
        // A name that matches none of the ways runs nothing, so run_way's last branch is reached
        // only for dom.
        if (argc > 2 && way != argv[2]) continue;
        const pid_t child = fork();
        if (child == 0) {
            run_way(way, text);
            // _exit does not flush stdio, so without this the row would be lost whenever stdout is
            // a pipe or a file.
            std::fflush(stdout);
            _exit(0);
        }
        int status = 0;
        // Waiting before the next fork keeps the ways from competing for processor and memory, and
        // keeps the rows in order. The first way that fails ends the whole run with exit code 1.
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("%s failed\n", way.c_str());
            return 1;
        }
    }
    return 0;
}
