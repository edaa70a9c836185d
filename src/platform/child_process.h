// Child processes for the thumbnail makers: an argument vector (never a shell), /dev/null as
// standard input, the child in a process group of its own so that a time-out kills whatever it
// started too. Captured standard output and error are read in one poll() loop while the child
// runs, so a large frame cannot fill a pipe and stall the child; the child's state is checked
// every 25 ms against a time-out in whole seconds. The children are known until reaped, so the
// application's ending can end them all.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace platform {

struct ChildExit {
    bool signalled = false;
    int code = 0;  // the exit code, or the signal's number
    bool core_dumped = false;

    bool success() const { return !signalled && code == 0; }
};

ChildExit child_exit_from_wait_status(int wait_status);

// "exit status: 1", "signal: 9 (SIGKILL)", "signal: 6 (SIGABRT) (core dumped)".
std::string exit_status_text(const ChildExit& exit);

struct ChildOptions {
    // arguments[0] is the program: a path, or a bare name looked up on PATH.
    std::vector<std::string> arguments;
    bool capture_output = false;  // otherwise standard output and error go to /dev/null
};

struct RunningChild {
    int pid = -1;
    int output_fd = -1;
    int error_fd = -1;
    std::chrono::steady_clock::time_point started;
};

// The error is `util::os_error_text` of the start failure.
util::Result<RunningChild> start_child(const ChildOptions& options);

struct ChildOutcome {
    bool timed_out = false;  // killed with its process group after the time-out, then waited for
    ChildExit exit;
    std::string standard_output;
    std::string standard_error;
    std::optional<std::string> read_error;  // a captured pipe that could not be read
    double elapsed_seconds = 0;
};

// Waits for the child, polling every 25 ms; with a time-out the child is killed at the first
// poll on which the whole seconds since its start reach it. The error is `util::os_error_text` of
// a failed wait (the child is then killed and reaped). Closes the child's pipes.
util::Result<ChildOutcome> wait_child(RunningChild child,
                                      std::optional<std::uint64_t> timeout_seconds);

// The application's ending: kills every child started here that has not been reaped, with its
// process group, and refuses to start new ones. Their waiters reap them and answer as for a
// child killed by a signal.
void end_child_processes();

}  // namespace platform
