// One measurement in a forked child of its own, so that its peak memory is its own: the child
// runs `work`, sends back the trivially copyable record it returns, and exits; the parent adds
// the wall time around the child and the child's peak resident size from wait4.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace bench {

template <class Record>
struct ChildRun {
    Record record{};
    double seconds = 0;  // wall time of the whole child
    long peak_kib = 0;
    bool ok = false;  // the child sent its record and exited with 0
};

template <class Work>
auto run_in_child(Work work) {
    using Record = decltype(work());
    static_assert(std::is_trivially_copyable_v<Record>);
    std::fflush(stdout);
    ChildRun<Record> run;
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        Record record = work();
        if (::write(fds[1], &record, sizeof record) != sizeof record) ::_exit(1);
        ::_exit(0);
    }
    ::close(fds[1]);
    const bool reported = ::read(fds[0], &run.record, sizeof run.record) == sizeof run.record;
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peak_kib = usage.ru_maxrss;
    run.ok = reported && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

}  // namespace bench
