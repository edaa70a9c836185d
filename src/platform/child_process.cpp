// posix_spawn with file actions (standard input from /dev/null, pipes or /dev/null for the two
// outputs) and POSIX_SPAWN_SETPGROUP; the parent ends of the pipes are close-on-exec so that
// concurrent children do not inherit each other's pipes. A child leaves the set of running
// children before it is reaped, so a kill of its group can never reach a reused id.
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <thread>

#include "util/os_error.h"

// Passed to both spawn calls, so a child starts with this process's environment.
extern char** environ;

namespace platform {
namespace {

// Serves both as the poll() time-out and as the sleep when there is no pipe to poll.
constexpr std::chrono::milliseconds POLL_INTERVAL{25};

// Resetting the caller's variable to -1 makes a second call harmless. wait_child relies on this:
// its finish step closes descriptors that read_available may already have closed, and whose
// numbers could since belong to another file.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Reads what is there; closes the descriptor at end of file. False on a read error.
bool read_available(int& fd, std::string& into, std::optional<std::string>& read_error) {
    char buffer[1 << 16];
    // Draining until EAGAIN needs the O_NONBLOCK flag set in start_child; on a blocking descriptor
    // the read after the last byte would hang and the time-out would go unchecked.
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got == 0) {
            close_fd(fd);
            return true;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        // Both pipes share one slot, and the first error is the one kept.
        if (!read_error) read_error = util::os_error_text(errno);
        // A closed descriptor drops out of the next poll, so a broken pipe does not wake the loop
        // again and again.
        close_fd(fd);
        return false;
    }
}

// A pid is in the set from its successful start until just before it is reaped. Once `ended` is
// true it is not reset.
struct RunningChildren {
    std::mutex mutex;  // guards both fields
    std::set<int> pids;
    bool ended = false;
};

RunningChildren& running_children() {
    // One set for the whole process, created on first use; the language makes that first use
    // thread-safe.
    static RunningChildren children;
    return children;
}

// Reaps an ended (or killed) child; answers its wait status, or -1 when the wait failed.
int forget_and_reap(int pid) {
    {
        // The lock covers the erase alone, so a waitpid that blocks does not hold up other starts
        // and reaps.
        RunningChildren& children = running_children();
        std::lock_guard lock(children.mutex);
        children.pids.erase(pid);
    }
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) == pid) return status;
        if (errno != EINTR) return -1;
    }
}

// The negative pid addresses the whole process group, whose id equals the child's pid because
// start_child asks for that. Call it only for a child that has not been reaped, since its number
// may be reused afterwards.
void kill_and_reap(int pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    (void)forget_and_reap(pid);
}

// True once the child has ended; it stays a zombie until reaped.
util::Result<bool> child_ended(int pid) {
    // Zeroed because waitid with WNOHANG also returns 0 when nothing has ended yet; si_pid then
    // stays 0 and the comparison answers false.
    siginfo_t info{};
    for (;;) {
        // WNOWAIT leaves the child waitable, so forget_and_reap can take the pid out of the set
        // before the real reap.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
            return info.si_pid == pid;
        }
        if (errno != EINTR) return util::fail(util::os_error_text(errno));
    }
}

}  // namespace

// Exit code 3 gives code 3 with signalled false; death by SIGKILL gives code 9 with signalled
// true. Stopped children do not get here from wait_child, because its waitpid call does not ask
// for them.
ChildExit child_exit_from_wait_status(int wait_status) {
    ChildExit exit;
    if (WIFSIGNALED(wait_status)) {
        exit.signalled = true;
        exit.code = WTERMSIG(wait_status);
        exit.core_dumped = WCOREDUMP(wait_status);
    } else {
        exit.code = WEXITSTATUS(wait_status);
    }
    return exit;
}

std::string exit_status_text(const ChildExit& exit) {
    if (!exit.signalled) return "exit status: " + std::to_string(exit.code);
    std::string text = "signal: " + std::to_string(exit.code);
    // The abbreviation comes without its prefix ("KILL" for 9) and is null for an unknown number,
    // in which case only the number is shown.
    if (const char* name = ::sigabbrev_np(exit.code)) text += std::string(" (SIG") + name + ")";
    if (exit.core_dumped) text += " (core dumped)";
    return text;
}

// The caller takes over the process and the pipe ends, and must pass the result to wait_child,
// which reaps the one and closes the other.
util::Result<RunningChild> start_child(const ChildOptions& options) {
    // Checked first because front() below is undefined on an empty list.
    if (options.arguments.empty()) return util::fail(util::os_error_text(EINVAL));
    int output_pipe[2] = {-1, -1};
    int error_pipe[2] = {-1, -1};
    if (options.capture_output) {
        if (::pipe2(output_pipe, O_CLOEXEC) != 0) return util::fail(util::os_error_text(errno));
        if (::pipe2(error_pipe, O_CLOEXEC) != 0) {
            // Saved before the closes, which may overwrite errno.
            int saved = errno;
            close_fd(output_pipe[0]);
            close_fd(output_pipe[1]);
            return util::fail(util::os_error_text(saved));
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.capture_output) {
        // The copies made by dup2 do not carry close-on-exec, so descriptors 1 and 2 survive into
        // the program while the original pipe ends close.
        posix_spawn_file_actions_adddup2(&actions, output_pipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, error_pipe[1], 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Blocked and ignored signals are inherited across exec. The empty mask and the default
    // SIGPIPE keep this process's own settings from reaching the child.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Group 0 means a new group with the child's own pid as its id, which is what makes kill(-pid)
    // reach its descendants in that group.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // These pointers refer to the strings in `options`, which must stay unchanged until the spawn
    // call returns.
    std::vector<char*> argv;
    for (const std::string& argument : options.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const std::string& program = options.arguments.front();
    // "tool" is looked up on PATH; "./tool" and "/usr/bin/tool" are used as paths.
    bool by_name = program.find('/') == std::string::npos;
    // Stands as the reported error when `ended` is already set and no spawn is tried.
    int error = ECANCELED;
    {
        // Held across the start, so the ending never misses a child that is just starting.
        RunningChildren& children = running_children();
        std::lock_guard lock(children.mutex);
        if (!children.ended) {
            // The spawn functions return the error number, so errno is not consulted.
            error = by_name ? ::posix_spawnp(&pid, program.c_str(), &actions, &attributes,
                                             argv.data(), environ)
                            : ::posix_spawn(&pid, program.c_str(), &actions, &attributes,
                                            argv.data(), environ);
            if (error == 0) children.pids.insert(pid);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent must drop its write ends, or its reads would never see end of file. Without
    // capture these are -1 and nothing happens.
    close_fd(output_pipe[1]);
    close_fd(error_pipe[1]);
    if (error != 0) {
        close_fd(output_pipe[0]);
        close_fd(error_pipe[0]);
        return util::fail(util::os_error_text(error));
    }
    RunningChild child;
    child.pid = pid;
    child.output_fd = output_pipe[0];
    child.error_fd = error_pipe[0];
    child.started = std::chrono::steady_clock::now();
    for (int fd : {child.output_fd, child.error_fd}) {
        if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return child;
}

// Each round checks for the child's end, then the time-out, then reads the pipes. A child found
// ended in the same round as its time-out is therefore reported by its exit.
util::Result<ChildOutcome> wait_child(RunningChild child,
                                      std::optional<std::uint64_t> timeout_seconds) {
    ChildOutcome outcome;
    auto elapsed = [&child] { return std::chrono::steady_clock::now() - child.started; };
    auto finish = [&] {
        outcome.elapsed_seconds = std::chrono::duration<double>(elapsed()).count();
        close_fd(child.output_fd);
        close_fd(child.error_fd);
    };
    for (;;) {
        auto ended = child_ended(child.pid);
        if (!ended) {
            kill_and_reap(child.pid);
            finish();
            return std::move(ended).take_error();
        }
        if (*ended) {
            int status = forget_and_reap(child.pid);
            if (status < 0) {
                // The text is taken before finish() closes descriptors and may change errno.
                std::string error = util::os_error_text(errno);
                finish();
                return util::fail(error);
            }
            outcome.exit = child_exit_from_wait_status(status);
            break;
        }
        if (timeout_seconds) {
            auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed()).count();
            // The cast drops fractions: with a time-out of 2, 1.99 s counts as 1 and the wait goes
            // on, and 2.0 s ends it. A time-out of 0 kills a child that has not ended by the first
            // round.
            if (static_cast<std::uint64_t>(whole) >= *timeout_seconds) {
                kill_and_reap(child.pid);
                // `exit` keeps its defaults here, for which success() is true, so test timed_out
                // first. The output is whatever earlier rounds had read.
                outcome.timed_out = true;
                finish();
                return outcome;
            }
        }
        pollfd fds[2];
        nfds_t count = 0;
        if (child.output_fd >= 0) fds[count++] = {child.output_fd, POLLIN, 0};
        if (child.error_fd >= 0) fds[count++] = {child.error_fd, POLLIN, 0};
        // Nothing was captured, or both pipes closed while the child still runs; sleeping keeps
        // the loop from spinning.
        if (count == 0) {
            std::this_thread::sleep_for(POLL_INTERVAL);
            continue;
        }
        int ready = ::poll(fds, count, static_cast<int>(POLL_INTERVAL.count()));
        // An interrupted poll is no failure: ready stays -1, the reads are skipped and the next
        // round begins.
        if (ready < 0 && errno != EINTR) {
            int saved = errno;
            kill_and_reap(child.pid);
            finish();
            return util::fail(util::os_error_text(saved));
        }
        if (ready > 0) {
            if (child.output_fd >= 0) {
                // The result is ignored on purpose of the flow: a read error is recorded in the
                // outcome and the wait for the child continues.
                read_available(child.output_fd, outcome.standard_output, outcome.read_error);
            }
            if (child.error_fd >= 0) {
                read_available(child.error_fd, outcome.standard_error, outcome.read_error);
            }
        }
    }
    // The child has ended: what it wrote is already in the pipes. A descendant that still holds
    // a pipe open is not waited for.
    if (child.output_fd >= 0) {
        read_available(child.output_fd, outcome.standard_output, outcome.read_error);
    }
    if (child.error_fd >= 0) {
        read_available(child.error_fd, outcome.standard_error, outcome.read_error);
    }
    finish();
    return outcome;
}

// Holding the lock keeps every listed pid unreaped while it is signalled, since forget_and_reap
// needs the same lock to remove one first. Nothing is waited for here.
void end_child_processes() {
    RunningChildren& children = running_children();
    std::lock_guard lock(children.mutex);
    children.ended = true;
    for (int pid : children.pids) ::kill(-pid, SIGKILL);
}

}  // namespace platform
