// The per-scan thumbnail batch against the one-file tools run under `xargs -P`, the re-run over
// an unchanged scan, and get_local_thumbnail's latency while a background batch runs.
//   thumbnails_bench CORPUS [jpeg|png|video|pdf|small|latency ...]
// CORPUS holds the folders jpeg, png, video, pdf and small (bench/thumbnail_corpus.sh). Every
// measurement runs in a forked child: CPU time comes from wait4 (the child and the processes it
// waited for), peak memory is the resident size of the child and all its descendants summed,
// sampled from /proc every 10 ms. Each class is saved as a scan through import_catalogue_scan
// in a fresh app data folder before its first batch.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/commands.h"
#include "scanner/scan.h"
#include "scanner/scan_records.h"
#include "support/fake_app.h"
#include "thumbnails/batch.h"
#include "verdict.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Events are only counted: workers send them from several threads at once. Blocking work runs
// on threads of its own, as on the application's pool.
class BenchApp : public testing_support::FakeApp {
  public:
    // The joins run before the members and the base class are destroyed, so work still in flight
    // can use the app until it ends. They also keep a joinable std::thread from being destroyed,
    // which would call std::terminate. A thread that has finished stays in the vector until then.
    ~BenchApp() override {
        for (auto& thread : threads_) thread.join();
    }
    void emit(std::string_view, const nlohmann::json&) override { ++event_count; }
    void emit_to(std::string_view, std::string_view, const nlohmann::json&) override {
        ++event_count;
    }
    void spawn_blocking(std::function<void()> work) override {
        threads_.emplace_back(std::move(work));
    }
    std::atomic<std::uint64_t> event_count{0};

  private:
    std::vector<std::thread> threads_;
};

// On success `json` holds the command's answer; on failure it holds the error text.
struct Reply {
    bool ok = false;
    std::string json;
};

// Dispatches one command and waits for its answer, from whichever thread it comes.
Reply invoke(BenchApp& app, const std::string& command, const std::string& args) {
    // The reply callback captures these locals by reference. They outlive it because the function
    // returns only after an answer has been stored, or when nothing was dispatched.
    std::mutex mutex;
    std::condition_variable answered_cv;
    std::optional<Reply> reply;
    framework::Invocation invocation;
    invocation.command = command;
    invocation.args_text = args;
    invocation.window = "main";
    invocation.reply = framework::Reply([&](bool ok, std::string json) {
        // Notifying while the lock is held keeps the waiter from returning and destroying the
        // condition variable during notify_all.
        std::lock_guard<std::mutex> lock(mutex);
        reply = Reply{ok, std::move(json)};
        answered_cv.notify_all();
    });
    // Waiting after a refused dispatch would block forever, so the refusal is turned into a failed
    // reply here.
    if (!lib::dispatch_command(app, invocation)) return {false, "not dispatched: " + command};
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate covers a command that answers on this very thread before the wait starts:
    // `reply` is then already set and the wait returns at once. The mutex is not held during
    // dispatch, so such an answer cannot deadlock.
    answered_cv.wait(lock, [&] { return reply.has_value(); });
    return *reply;
}

std::string fresh_folder(const std::string& stem) {
    // mkdtemp overwrites the six X characters in place, so after the call `pattern` is the path of
    // the new folder.
    std::string pattern = (fs::temp_directory_path() / (stem + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

// --- measuring a child ----------------------------------------------------------------------

long resident_kib(pid_t pid) {
    // The first two fields of statm are the total and the resident size in pages. With 4096-byte
    // pages the factor below is 4, so 2560 resident pages give 10240 KiB. A process that has
    // already gone counts as 0.
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    long size = 0, resident = 0;
    if (!(statm >> size >> resident)) return 0;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The resident size of `root` and every descendant, found through each thread's children list.
long tree_resident_kib(pid_t root) {
    // Pages shared between processes count once for each process that maps them, so the sum can
    // exceed the physical memory in use.
    long total = 0;
    std::vector<pid_t> pending{root};
    while (!pending.empty()) {
        pid_t pid = pending.back();
        pending.pop_back();
        total += resident_kib(pid);
        // With the error code, a process that exits between being listed and being visited yields
        // an empty iteration instead of an exception.
        std::error_code ec;
        for (const auto& task :
             fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
            std::ifstream children(task.path() / "children");
            pid_t child = 0;
            while (children >> child) pending.push_back(child);
        }
    }
    return total;
}

struct Run {
    double seconds = 0;
    double cpu_seconds = 0;
    long peak_kib = 0;
    // This is the raw status from wait4, to be decoded with WIFSIGNALED and its relatives.
    int status = 0;
    std::string output;  // what the child wrote to its pipe
};

// Runs `body` in a child that writes its answer to `out`; the parent samples and reaps it.
Run measure(const std::function<void(int out)>& body) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    // The child inherits a copy of the stdio buffers. Without this flush, text still pending in
    // the parent would be printed a second time by a child that flushes, as the one in latency_run
    // does.
    std::fflush(nullptr);
    const auto start = Clock::now();
    pid_t child = ::fork();
    if (child < 0) std::abort();
    if (child == 0) {
        ::close(fds[0]);
        // A body may return, replace the process through exec or leave through _exit itself. After
        // a return, the _exit below skips the static destructors and exit handlers copied from the
        // parent.
        body(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    Run run;
    struct rusage usage {};
    char buffer[4096];
    for (;;) {
        // The read end is non-blocking, so this takes what is there and stops at an empty pipe or
        // its end. Draining on each turn matters: a child with more output than the pipe holds
        // would block in write and never exit.
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            run.output.append(buffer, n);
        // The sample must come before wait4, because a reaped child has no /proc entry left. A
        // peak shorter than the gap between two samples can be missed.
        run.peak_kib = std::max(run.peak_kib, tree_resident_kib(child));
        pid_t done = ::wait4(child, &run.status, WNOHANG, &usage);
        if (done == child) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The end is noticed by polling, so the wall time can run over by about one 10 ms sleep plus
    // the cost of a sample.
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The child may have written between the last drain and its exit. Those bytes are still in the
    // pipe and would be lost without this second read.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, n);
    ::close(fds[0]);
    // User and system time are added, each converted from seconds and microseconds.
    run.cpu_seconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                      usage.ru_stime.tv_usec / 1e6;
    return run;
}

// A write to a pipe may take only part of the text, so the loop continues from `done`. On an error
// it gives up silently, and the reader gets a truncated answer.
void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// --- the application's side -----------------------------------------------------------------

struct SavedScan {
    std::string scan_id;
    std::string root;
    std::string entries_json;  // the scan's entries as the interface sends them
    std::size_t files = 0;
};

// Scans `root` and saves it through import_catalogue_scan into the app's data folder.
SavedScan save_scan(BenchApp& app, const std::string& scan_id, const std::string& root) {
    // The scanner needs a cancel flag; nothing here ever sets it.
    std::atomic<bool> cancel{false};
    auto result = scanner::scan_folder(scan_id, root, cancel, scanner::ScanEnvironment{});
    if (!result) {
        std::fprintf(stderr, "scan of %s failed: %s\n", root.c_str(), result.error().c_str());
        std::exit(1);
    }
    // The arguments are assembled as text around the scanner's own JSON writer. Strings go through
    // nlohmann's dump, which adds the quotes and escapes.
    std::string args = R"({"scanId":)" + nlohmann::json(scan_id).dump() + R"(,"result":)";
    scanner::write_json(args, *result);
    args += R"(,"syncStatus":"pending"})";
    Reply saved = invoke(app, "import_catalogue_scan", args);
    if (!saved.ok) {
        std::fprintf(stderr, "import_catalogue_scan failed: %s\n", saved.json.c_str());
        std::exit(1);
    }
    SavedScan scan{scan_id, root, "[", 0};
    for (const auto& entry : result->entries) {
        // The text starts as "[", so a size above 1 means that an entry is already there. Two
        // entries a and b grow it from "[" to "[a" to "[a,b", and the bracket after the loop
        // closes it.
        if (scan.entries_json.size() > 1) scan.entries_json += ',';
        scanner::write_json(scan.entries_json, entry);
        if (!entry.is_directory) ++scan.files;
    }
    scan.entries_json += ']';
    return scan;
}

// The mode is inserted between quotes without escaping, so it must be a plain word such as
// "complete" or "background".
std::string batch_args(const SavedScan& scan, const char* mode) {
    return R"({"scanId":)" + nlohmann::json(scan.scan_id).dump() + R"(,"rootPath":)" +
           nlohmann::json(scan.root).dump() + R"(,"resourceMode":")" + mode + R"(","entries":)" +
           scan.entries_json + "}";
}

// One batch in a child, with stderr (the batch's diagnostic lines) sent to /dev/null.
Run batch_run(const std::string& data_dir, const SavedScan& scan) {
    return measure([&](int out) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        // The app is created after the fork because a fork copies only the calling thread. Its
        // destructor joins the blocking work before the child exits, so that work is part of the
        // measured time.
        BenchApp app;
        app.data_dir = data_dir;
        Reply reply = invoke(app, "generate_local_thumbnails", batch_args(scan, "complete"));
        // The "error: " prefix makes the text invalid JSON. summary_of then returns nothing, and
        // app_row prints the text as the failure.
        write_all(out, reply.ok ? reply.json : "error: " + reply.json);
    });
}

struct Summary {
    std::uint64_t total = 0, cached = 0, generated = 0, skipped = 0, failed = 0;
};

std::optional<Summary> summary_of(const Run& run) {
    // With exceptions turned off, malformed or empty output parses to a discarded value, which is
    // not an object. A counter missing from a valid object reads as 0.
    auto parsed = nlohmann::json::parse(run.output, nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    return Summary{parsed.value("totalCandidates", 0ull), parsed.value("cached", 0ull),
                   parsed.value("generated", 0ull), parsed.value("skipped", 0ull),
                   parsed.value("failed", 0ull)};
}

// --- the peers --------------------------------------------------------------------------------

// `xargs -0 -n 1 -P workers` over the class's files with the given command, in a child.
Run peer_run(const std::vector<std::string>& files, std::size_t workers,
             const std::vector<std::string>& command) {
    // The list is written before measure starts, so walking and listing the files costs the peer
    // no time. Names end in a zero byte to match `xargs -0`, which lets them contain spaces or
    // newlines.
    std::string list_path = fresh_folder("tolvane-bench-list") + "/files";
    {
        std::ofstream list(list_path, std::ios::binary);
        for (const auto& file : files) list << file << '\0';
    }
    Run run = measure([&](int) {
        int in = ::open(list_path.c_str(), O_RDONLY);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(in, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // exec keeps the process id, so measure samples and reaps xargs itself, and the CPU time
        // includes the tools that xargs waited for. With `-n 1` every file pays for a process
        // start of its own.
        std::vector<std::string> args{"xargs", "-0", "-n", "1", "-P", std::to_string(workers)};
        args.insert(args.end(), command.begin(), command.end());
        std::vector<char*> argv;
        // These pointers refer into the strings of `args`, which must not change before execvp.
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execvp("xargs", argv.data());
        ::_exit(127);
    });
    fs::remove_all(fs::path(list_path).parent_path());
    return run;
}

std::size_t files_in(const std::string& folder) {
    std::size_t count = 0;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
        count += entry.is_regular_file() ? 1 : 0;
    }
    return count;
}

std::vector<std::string> files_of(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    }
    // Directory iteration has no defined order; sorting gives every run the same sequence.
    std::sort(files.begin(), files.end());
    return files;
}

// --- the table --------------------------------------------------------------------------------

struct Row {
    std::string what;
    std::string tool;
    std::size_t files = 0;
    Run run;
    std::string note;
    double files_per_second() const { return run.seconds > 0 ? files / run.seconds : 0; }
};

void print_row(const Row& row) {
    std::printf("%-7s %-34s %6zu %8.2f %9.1f %10.3f %9.0f  %s\n", row.what.c_str(),
                row.tool.c_str(), row.files, row.run.seconds, row.files_per_second(),
                row.files ? row.run.cpu_seconds / row.files : 0.0, row.run.peak_kib / 1024.0,
                row.note.c_str());
    std::fflush(stdout);
}

// The app's batch row; the note says whether generated equals the candidates.
Row app_row(const std::string& what, const std::string& tool, const std::string& data_dir,
            const SavedScan& scan, bool expect_cached) {
    Row row{what, tool, scan.files, batch_run(data_dir, scan), ""};
    auto summary = summary_of(row.run);
    if (!summary) {
        // A killed child may have left no output, so the signal is reported in place of the text.
        row.note = WIFSIGNALED(row.run.status)
                       ? "FAILED: killed by signal " + std::to_string(WTERMSIG(row.run.status))
                       : "FAILED: " + row.run.output;
        return row;
    }
    // A first batch must generate every candidate, and a re-run must find every one cached. With
    // 98 of 100 generated, the note reads "MISMATCH generated=98/100".
    const std::uint64_t wanted = expect_cached ? summary->cached : summary->generated;
    row.note = (wanted == summary->total ? "ok " : "MISMATCH ") +
               std::string(expect_cached ? "cached=" : "generated=") + std::to_string(wanted) +
               "/" + std::to_string(summary->total);
    if (summary->failed) row.note += " failed=" + std::to_string(summary->failed);
    if (summary->skipped) row.note += " skipped=" + std::to_string(summary->skipped);
    return row;
}

Row peer_row(const std::string& what, const std::string& tool, const std::string& folder,
             std::size_t workers,
             const std::function<std::vector<std::string>(std::string)>& make) {
    const std::string out = fresh_folder("tolvane-bench-peer");
    const auto files = files_of(folder);
    Row row{what, tool, files.size(), peer_run(files, workers, make(out)), ""};
    // The tools' messages are discarded, so the number of files in the output folder is the check.
    // Outputs take the input's base name, so two inputs sharing one in different subfolders would
    // count as a single file.
    const std::size_t written = files_in(out);
    row.note = (written == files.size() ? "ok " : "MISSING ") + std::to_string(written) + "/" +
               std::to_string(files.size()) + " written";
    fs::remove_all(out);
    return row;
}

// A shell line run by xargs with the output folder as $0 and the input as $1.
std::vector<std::string> shell_line(const std::string& line, const std::string& out) {
    return {"sh", "-c", line, out};
}

const std::string FFMPEG_LINE =
    "ffmpeg -hide_banner -loglevel error -probesize 32768 -analyzeduration 0 -ss 00:00:01 "
    "-skip_frame nokey -i \"$1\" -frames:v 1 "
    "-vf \"scale='if(gt(iw,ih),min(640,iw),-2)':'if(gt(iw,ih),-2,min(640,ih))'\" "
    "-f image2pipe -vcodec mjpeg -q:v 4 -strict unofficial pipe:1 > \"$0/${1##*/}.jpg\"";

// --- latency during a background batch --------------------------------------------------------

struct Latency {
    double median_ms = 0;
    double p95_ms = 0;
    // Calls that failed or answered null are not counted, and their times are left out of the
    // percentiles.
    std::size_t answered = 0;
};

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // This picks the nearest rank without interpolating. For 50 values the median takes index 25
    // (24.5 + 0.5), and the 95th percentile takes index 47 (46.55 + 0.5, cut down).
    std::size_t index = static_cast<std::size_t>(fraction * (values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// In a child: a background batch over `batch_scan` on a thread, and meanwhile 50 calls of
// get_local_thumbnail for `relative_path` of `cached_scan`, 100 ms apart.
Latency latency_run(const std::string& data_dir, const SavedScan& batch_scan,
                    const std::string& cached_scan, const std::string& relative_path,
                    bool user_active) {
    Run run = measure([&](int out) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        BenchApp app;
        app.data_dir = data_dir;
        // The flag is set before the batch starts, so the whole batch runs under the same setting.
        invoke(app, "set_thumbnail_user_active",
               std::string(R"({"isActive":)") + (user_active ? "true" : "false") + "}");
        // This thread is never joined. The _exit at the end of the body ends the child before the
        // destructor of a joinable thread could terminate it, and before the app's destructor
        // would wait for the batch.
        std::thread batch([&] {
            (void)invoke(app, "generate_local_thumbnails", batch_args(batch_scan, "background"));
        });
        // Half a second lets the batch get under way before the first request is timed.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::string args = R"({"scanId":)" + nlohmann::json(cached_scan).dump() +
                                 R"(,"relativePath":)" + nlohmann::json(relative_path).dump() + "}";
        std::string times;
        auto next = Clock::now();
        for (int i = 0; i < 50; ++i) {
            // Calls follow a fixed schedule at 0, 100, 200 ms and so on, so one slow answer does
            // not shift the later ones. A call that is already late starts at once.
            std::this_thread::sleep_until(next);
            next += std::chrono::milliseconds(100);
            const auto start = Clock::now();
            Reply reply = invoke(app, "get_local_thumbnail", args);
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (reply.ok && reply.json != "null") times += std::to_string(ms) + "\n";
        }
        write_all(out, times);
        std::fflush(nullptr);
        // The batch need not finish: the child's end stops its workers.
        ::_exit(0);
    });
    std::vector<double> times;
    std::istringstream in(run.output);
    for (double ms; in >> ms;) times.push_back(ms);
    return {percentile(times, 0.5), percentile(times, 0.95), times.size()};
}

void print_goal(const char* what, bool met, const std::string& detail) {
    std::printf("  %-7s %-52s %s\n", bench::verdict(met), what, detail.c_str());
}

std::string ratio_text(double ratio) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2fx", ratio);
    return text;
}

// Reads every file of `folder` once, so that each run meets a warm page cache.
void warm_page_cache(const std::string& folder) {
    std::vector<char> buffer(1 << 20);
    for (const auto& file : files_of(folder)) {
        std::ifstream in(file, std::ios::binary);
        // The last, partial block makes the stream test false, but its bytes have been read by
        // then, so the end of the file is cached too.
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) {
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: thumbnails_bench CORPUS [jpeg|png|video|pdf|small|latency ...]\n");
        return 2;
    }
    const std::string corpus = fs::absolute(argv[1]).string();
    const std::vector<std::string> chosen(argv + 2, argv + argc);
    auto wanted = [&](const std::string& part) {
        return chosen.empty() || std::find(chosen.begin(), chosen.end(), part) != chosen.end();
    };
    const std::size_t processors = thumbnails::available_processor_count();
    // The peers get this same number as their `-P`, so both sides run with equal parallelism.
    const std::size_t workers = thumbnails::thumbnail_worker_count(
        thumbnails::ThumbnailResourceMode::Complete, processors, static_cast<std::size_t>(-1));
    std::printf("thumbnail batch, %zu processors, P = %zu workers (\"complete\")\n", processors,
                workers);
    std::printf("%-7s %-34s %6s %8s %9s %10s %9s  %s\n", "class", "run", "files", "wall s",
                "files/s", "CPU s/file", "peak MiB", "check");

    const std::string data_root = fresh_folder("tolvane-bench-data");
    ::setenv("XDG_DATA_HOME", data_root.c_str(), 1);
    // The `>` in the size means shrink only, and the single quotes keep the shell from taking it
    // as a redirection. vipsthumbnail replaces `%s` with the input's base name.
    const std::string vips_line = "vipsthumbnail -s '640x640>' -o \"$0/%s.jpg[Q=78,strip]\" \"$1\"";

    struct Class {
        const char* name;
        std::vector<std::pair<std::string, std::string>> peers;  // tool name, shell line
    };
    const Class classes[] = {
        {"jpeg", {{"vipsthumbnail", vips_line}}},
        {"png", {{"vipsthumbnail", vips_line}}},
        {"video",
         {{"ffmpeg", FFMPEG_LINE},
          {"ffmpegthumbnailer",
           "ffmpegthumbnailer -i \"$1\" -o \"$0/${1##*/}.jpg\" -s 640 -t 00:00:01"}}},
        {"pdf", {{"pdftoppm", "pdftoppm -png -singlefile -scale-to 640 \"$1\" \"$0/${1##*/}\""}}},
        {"small", {}},
    };

    // Files per second by "class/run": "app", "rerun" or the peer's tool name.
    std::map<std::string, Row> rows;
    // The order within a class matters: the page cache is warmed before anything is timed, and the
    // re-run comes after the first batch on the same data folder, whose thumbnails it expects to
    // find.
    for (const Class& kind : classes) {
        if (!wanted(kind.name)) continue;
        const std::string folder = corpus + "/" + kind.name;
        const std::string data_dir = data_root + "/" + kind.name;
        SavedScan scan;
        {
            // The scope destroys this app, and so joins its threads, before the measuring children
            // are forked.
            BenchApp app;
            app.data_dir = data_dir;
            scan = save_scan(app, std::string("bench-") + kind.name, folder);
        }
        warm_page_cache(folder);
        const std::string name = kind.name;
        print_row(rows[name + "/app"] =
                      app_row(name, "generate_local_thumbnails", data_dir, scan, false));
        for (const auto& [tool, line] : kind.peers) {
            // The init capture copies `line` because C++17 does not let a lambda capture a
            // structured binding directly.
            print_row(rows[name + "/" + tool] = peer_row(
                          name, tool + " -P " + std::to_string(workers), folder, workers,
                          [&, line = line](std::string out) { return shell_line(line, out); }));
        }
        print_row(rows[name + "/rerun"] =
                      app_row(name, "re-run (unchanged scan)", data_dir, scan, true));
    }

    // Latency: a fresh folder per run, holding a scan with cached entries and the JPEG scan
    // whose background batch runs meanwhile.
    std::optional<Latency> latency[2];
    for (int active = 0; active < 2 && wanted("latency"); ++active) {
        const std::string data_dir = data_root + (active ? "/latency-active" : "/latency-idle");
        SavedScan cached, jpeg;
        {
            BenchApp app;
            app.data_dir = data_dir;
            cached = save_scan(app, "bench-cached", corpus + "/small/00");
            jpeg = save_scan(app, "bench-jpeg", corpus + "/jpeg");
        }
        // This batch creates the thumbnails of the small scan, so the timed requests ask for an
        // entry that is already cached.
        Row warm = app_row("small", "warm-up", data_dir, cached, false);
        latency[active] = latency_run(data_dir, jpeg, cached.scan_id, "thumb-000.jpg", active == 1);
        std::printf(
            "get_local_thumbnail during a background JPEG batch, THUMBNAIL_USER_ACTIVE %s: "
            "median %.1f ms, p95 %.1f ms (%zu of 50 answered)%s\n",
            active ? "set" : "cleared", latency[active]->median_ms, latency[active]->p95_ms,
            latency[active]->answered, warm.note.rfind("ok", 0) == 0 ? "" : " warm-up failed");
    }
    fs::remove_all(data_root);

    if (processors < 8) {
        std::printf("goals: not checked on fewer than 8 processors\n");
        return 0;
    }
    std::printf("goals (8+ processors):\n");
    // app files/s over the peer's, when both ran.
    auto ratio = [&](const std::string& name, const std::string& tool) -> std::optional<double> {
        // Looking up with find keeps a class that did not run from being added as an empty row.
        auto app = rows.find(name + "/app");
        auto peer = rows.find(name + "/" + tool);
        if (app == rows.end() || peer == rows.end()) return std::nullopt;
        return app->second.files_per_second() / peer->second.files_per_second();
    };
    for (const char* name : {"jpeg", "png"}) {
        if (auto r = ratio(name, "vipsthumbnail")) {
            print_goal((std::string(name) + " files/s >= 1.0x vipsthumbnail").c_str(), *r >= 1.0,
                       ratio_text(*r));
        }
    }
    if (auto r = ratio("pdf", "pdftoppm")) {
        // Being within 1.2x means at least 1/1.2, about 0.83, of the peer's rate: 87 files/s
        // against 100 passes, 80 does not.
        print_goal("pdf files/s within 1.2x of pdftoppm", *r >= 1.0 / 1.2, ratio_text(*r));
    }
    if (auto r = ratio("video", "ffmpeg")) {
        // The inner ratio can be dereferenced unchecked because both video peers run in the same
        // pass of the class loop, so if one row exists the other does too.
        print_goal("video files/s within 1.1x of the ffmpeg command line", *r >= 1.0 / 1.1,
                   ratio_text(*r) + " (" + ratio_text(*ratio("video", "ffmpegthumbnailer")) +
                       " of ffmpegthumbnailer)");
    }
    if (auto rerun = rows.find("small/rerun"); rerun != rows.end()) {
        char detail[64];
        std::snprintf(detail, sizeof detail, "%.2f s", rerun->second.run.seconds);
        print_goal("re-run of 10,000 cached entries under 5 s", rerun->second.run.seconds < 5.0,
                   detail);
    }
    for (int active = 0; active < 2; ++active) {
        if (!latency[active]) continue;
        char detail[64];
        std::snprintf(detail, sizeof detail, "%.1f ms", latency[active]->p95_ms);
        // All 50 answers are required because unanswered calls are missing from the percentile.
        // With none answered p95 would be 0 ms and would pass on its own.
        print_goal(active ? "get_local_thumbnail p95 under 100 ms (user active)"
                          : "get_local_thumbnail p95 under 100 ms (user idle)",
                   latency[active]->p95_ms < 100.0 && latency[active]->answered == 50, detail);
    }
    return 0;
}
