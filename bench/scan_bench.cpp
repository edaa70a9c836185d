// Our scan against `find -printf` on one tree: wall time, entries per second and peak resident
// memory, each measured in a child process of its own after one warm-up run of each.
//   scan_bench TREE [rounds]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "scanner/scan.h"

namespace {

struct Run {
    double seconds = 0;
    long peak_kib = 0;
    unsigned long long entries = 0;
};

// Runs `work` in a child; the child's exit status carries nothing, its entries come back by pipe.
template <class Work>
Run in_child(Work work) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    auto start = std::chrono::steady_clock::now();
    pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        unsigned long long entries = work();
        if (::write(fds[1], &entries, sizeof entries) != sizeof entries) ::_exit(1);
        ::_exit(0);
    }
    ::close(fds[1]);
    Run run;
    if (::read(fds[0], &run.entries, sizeof run.entries) != sizeof run.entries) run.entries = 0;
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peak_kib = usage.ru_maxrss;
    return run;
}

Run our_scan(const std::string& tree) {
    return in_child([&]() -> unsigned long long {
        std::atomic<bool> cancel{false};
        auto result = scanner::scan_folder("bench", tree, cancel, scanner::ScanEnvironment{});
        if (!result) {
            std::fprintf(stderr, "scan failed: %s\n", result.error().c_str());
            return 0;
        }
        return result->entries.size();
    });
}

Run idle() {
    return in_child([]() -> unsigned long long { return 0; });
}

Run find_printf(const std::string& tree) {
    return in_child([&]() -> unsigned long long {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execlp("find", "find", tree.c_str(), "-printf", "%s %T@ %p\n",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    });
}

Run best_of(int rounds, Run (*measure)(const std::string&), const std::string& tree) {
    Run best;
    for (int i = 0; i < rounds; ++i) {
        Run run = measure(tree);
        if (i == 0 || run.seconds < best.seconds) best = run;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: scan_bench TREE [rounds]\n");
        return 2;
    }
    std::string tree = argv[1];
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    our_scan(tree);  // warm the caches
    find_printf(tree);
    Run ours = best_of(rounds, our_scan, tree);
    Run find = best_of(rounds, find_printf, tree);
    Run base = idle();
    double per_entry =
        ours.entries ? (ours.peak_kib - base.peak_kib) * 1024.0 / static_cast<double>(ours.entries)
                     : 0;
    std::printf("%-14s %10s %12s %14s\n", "", "wall s", "entries/s", "peak RSS MiB");
    std::printf("%-14s %10.3f %12.0f %14.1f\n", "scan_folder", ours.seconds,
                ours.entries / ours.seconds, ours.peak_kib / 1024.0);
    std::printf("%-14s %10.3f %12.0f %14.1f\n", "find -printf", find.seconds,
                ours.entries / find.seconds, find.peak_kib / 1024.0);
    std::printf("entries %llu; scan time / find time %.2f; %.0f bytes of peak RSS per entry\n",
                ours.entries, ours.seconds / find.seconds, per_entry);
    return 0;
}
