// Our scan against find, gdu and ncdu on one tree, and the time to write the scan's reply: wall
// time, entries per second and peak resident memory, each in a child process of its own, best
// of a few rounds after one warm-up run of each.
//   scan_bench TREE [rounds] [read-ahead threads]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "child_run.h"
#include "scanner/scan.h"
#include "scanner/scan_records.h"
#include "scanner/walk.h"
#include "verdict.h"

namespace {

using Clock = std::chrono::steady_clock;

// Holds plain numbers only, because a run's figures are handed from the child process back to the
// parent as one record. The time and peak memory are set by the parent side in in_child, so work
// itself leaves them alone.
struct Run {
    double seconds = 0;
    long peak_kib = 0;
    // Filled by our own runs through the pipe.
    unsigned long long entries = 0;
    double write_seconds = 0;
    unsigned long long reply_bytes = 0;
};

long read_ahead_threads = -1;  // -1: the scan's own default

// Runs `work` in a child of its own; its wall time and peak memory are added to its record.
template <class Work>
Run in_child(Work work) {
    // A child that gives no usable record leaves a zeroed Run, but its time and peak memory are
    // still taken. The peer tools depend on this: exec replaces the child, so their work never
    // returns a record.
    auto child = bench::run_in_child(work);
    Run run = child.ok ? child.record : Run{};
    run.seconds = child.seconds;
    run.peak_kib = child.peak_kib;
    return run;
}

// Our scan; with `write_reply` also the reply text the interface receives.
Run our_scan(const std::string& tree, bool write_reply) {
    return in_child([&]() {
        Run measured;
        std::atomic<bool> cancel{false};
        scanner::ScanEnvironment environment;
        // A negative value leaves the environment's own default in place; 0 is passed on as a real
        // setting.
        if (read_ahead_threads >= 0) {
            environment.read_ahead_threads = static_cast<std::size_t>(read_ahead_threads);
        }
        auto result = scanner::scan_folder("bench", tree, cancel, environment);
        if (!result) {
            // A failed scan returns with entries still at 0, the case per_entry checks for before
            // it divides.
            std::fprintf(stderr, "scan failed: %s\n", result.error().c_str());
            return measured;
        }
        measured.entries = result->entries.size();
        if (write_reply) {
            // This clock covers only the writing of the text, while the seconds set by in_child
            // cover scan and writing together. The scan result is still alive here, so the peak
            // memory includes both the entries and the reply.
            auto start = Clock::now();
            std::string reply;
            scanner::write_json(reply, *result);
            measured.write_seconds = std::chrono::duration<double>(Clock::now() - start).count();
            measured.reply_bytes = reply.size();
        }
        return measured;
    });
}

// The peak memory of a child that does nothing, which per_entry subtracts so that only what the
// scan added is spread over the entries.
Run idle() {
    return in_child([] { return Run{}; });
}

// The shell's exit status answers the question. The name goes into the command text as it stands,
// so it has to be a plain word like those in main's table.
bool on_path(const char* tool) {
    std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A peer tool with its standard output and error thrown away.
Run peer(const std::vector<std::string>& argv) {
    return in_child([&]() {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> args;
        // execvp wants non-const pointers and a null pointer at the end. The strings belong to the
        // caller's vector, which outlives the call.
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
        // Not reached, but it gives the lambda its return type Run, which in_child needs.
        return Run{};
    });
}

template <class Measure>
Run best_of(int rounds, Measure measure) {
    measure();  // warm the caches
    Run best;
    for (int i = 0; i < rounds; ++i) {
        Run run = measure();
        // The whole Run of the fastest round is kept, so its memory and write time belong to that
        // same round and are not minimums of their own. The first round is taken unconditionally,
        // since no time could beat the initial 0.
        if (i == 0 || run.seconds < best.seconds) best = run;
    }
    return best;
}

double mib(long kib) {
    return kib / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: scan_bench TREE [rounds] [read-ahead threads]\n");
        return 2;
    }
    std::string tree = argv[1];
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (argc > 3) read_ahead_threads = std::atol(argv[3]);
    long processors = ::sysconf(_SC_NPROCESSORS_ONLN);

    Run ours = best_of(rounds, [&] { return our_scan(tree, false); });
    Run base = idle();
    // The peers report no count, so their entries per second are worked out from our scan's count
    // as well.
    const double entries = static_cast<double>(ours.entries);
    struct Peer {
        const char* name;
        std::vector<std::string> argv;
        Run run;
        bool ran = false;
    };
    std::vector<Peer> peers = {
        {"find -printf", {"find", tree, "-printf", "%s %T@ %p\n"}, {}, false},
        {"gdu", {"gdu", "-n", "-p", "-c", tree}, {}, false},
        {"ncdu", {"ncdu", "-0", "-o", "/dev/null", tree}, {}, false},
    };
    for (Peer& p : peers) {
        if (!on_path(p.argv[0].c_str())) continue;
        p.run = best_of(rounds, [&] { return peer(p.argv); });
        p.ran = true;
    }
    Run with_reply = best_of(rounds, [&] { return our_scan(tree, true); });

    // For example, a peak of 200000 KiB against an idle 4000 KiB over 1000000 entries gives 196000
    // * 1024 / 1000000, about 201 bytes per entry.
    auto per_entry = [&](long kib) {
        return entries > 0 ? (kib - base.peak_kib) * 1024.0 / entries : 0.0;
    };
    std::size_t threads = read_ahead_threads >= 0 ? static_cast<std::size_t>(read_ahead_threads)
                                                  : scanner::default_read_ahead_threads();
    std::printf("tree %s: %llu entries; %ld processors, %zu read-ahead threads\n", tree.c_str(),
                ours.entries, processors, threads);
    std::printf("%-14s %9s %12s %13s %14s\n", "", "wall s", "entries/s", "peak RSS MiB",
                "peer / ours");
    std::printf("%-14s %9.3f %12.0f %13.1f %14s\n", "scan_folder", ours.seconds,
                entries / ours.seconds, mib(ours.peak_kib), "");
    for (const Peer& p : peers) {
        if (!p.ran) {
            std::printf("%-14s %9s (not installed)\n", p.name, "-");
            continue;
        }
        // The last column is above 1 where the peer took longer than our scan.
        std::printf("%-14s %9.3f %12.0f %13.1f %14.2f\n", p.name, p.run.seconds,
                    entries / p.run.seconds, mib(p.run.peak_kib), p.run.seconds / ours.seconds);
    }
    std::printf(
        "scan peak %.0f B/entry; scan and reply peak %.0f B/entry; reply of %.1f MiB "
        "written in %.3f s\n",
        per_entry(ours.peak_kib), per_entry(with_reply.peak_kib),
        with_reply.reply_bytes / 1048576.0, with_reply.write_seconds);
    // On smaller machines the figures are printed without a verdict. The exit code is 0 in either
    // case, so a missed goal shows only in the text.
    if (processors < 8) {
        std::printf("(fewer than 8 processors: no goals)\n");
        return 0;
    }
    std::printf("goals:\n");
    for (const Peer& p : peers) {
        if (!p.ran) continue;
        bool gdu = std::string(p.name) == "gdu";
        std::printf("  %s at most %s's wall time%s: %s\n", "scan_folder", p.name,
                    gdu ? " (stretch)" : "", bench::verdict(ours.seconds <= p.run.seconds));
    }
    std::printf("  scan peak at most 300 B/entry: %s\n",
                bench::verdict(per_entry(ours.peak_kib) <= 300));
    std::printf("  at most 650 B/entry while the reply is written: %s\n",
                bench::verdict(per_entry(with_reply.peak_kib) <= 650));
    std::printf("  reply written in under 1 s: %s\n",
                bench::verdict(with_reply.write_seconds < 1.0));
    return 0;
}
