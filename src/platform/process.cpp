// Child processes through posix_spawnp, so a program that cannot be started reports its errno.
// Both pipes are drained in one poll() loop: a child filling one pipe cannot block the other.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "util/os_error.h"

// Starts a child with its output and error on two pipes, collects both until they close, then
// reaps the child and turns its wait status into an outcome. The parent has to drop its own write
// ends before draining, or end-of-file would never arrive. Draining comes before waitpid, so a
// child that writes more than a pipe holds can still finish.
extern char** environ;

namespace platform {
namespace {

// An end of -1 is closed or was never opened. Code that closes an end by hand must store -1, or
// the destructor would close that number again.
struct Pipe {
    int read_end = -1;
    int write_end = -1;
    ~Pipe() {
        if (read_end >= 0) close(read_end);
        if (write_end >= 0) close(write_end);
    }
};

int open_pipe(Pipe& pipe) {
    int ends[2];
    // O_CLOEXEC keeps these descriptors out of the started program; the dup2 copies on 1 and 2 do
    // not carry the flag and survive the exec.
    if (pipe2(ends, O_CLOEXEC) != 0) return errno;
    pipe.read_end = ends[0];
    pipe.write_end = ends[1];
    return 0;
}

void drain(Pipe& out, std::string& out_text, Pipe& err, std::string& err_text) {
    char buffer[4096];
    while (out.read_end >= 0 || err.read_end >= 0) {
        // poll() skips a negative descriptor and leaves its revents 0, so a finished pipe can stay
        // in the array.
        pollfd fds[2] = {{out.read_end, POLLIN, 0}, {err.read_end, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        Pipe* pipes[2] = {&out, &err};
        std::string* texts[2] = {&out_text, &err_text};
        for (int i = 0; i < 2; ++i) {
            // A hang-up without data also gets through here; read() then returns 0 and the pipe is
            // closed below.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(pipes[i]->read_end);
                pipes[i]->read_end = -1;
            }
        }
    }
}

}  // namespace

util::Result<ProgramOutcome> run_program(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return util::fail(util::os_error_text(EINVAL));
    Pipe out, err;
    if (int e = open_pipe(out)) return util::fail(util::os_error_text(e));
    if (int e = open_pipe(err)) return util::fail(util::os_error_text(e));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write_end, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write_end, STDERR_FILENO);

    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    int spawn_error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawn_error != 0) return util::fail(util::os_error_text(spawn_error));
    close(out.write_end);
    out.write_end = -1;
    close(err.write_end);
    err.write_end = -1;

    ProgramOutcome outcome;
    drain(out, outcome.standard_output, err, outcome.standard_error);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return util::fail(util::os_error_text(errno));
    }
    outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

}  // namespace platform
