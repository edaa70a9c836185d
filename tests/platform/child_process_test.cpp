/*
 * Runs real shell commands as children and checks what comes back: captured output, exit texts,
 * start errors and kills. Most tests go through run, which starts a child and waits for it with an
 * optional time limit. The two tests about killing use a shell that leaves the pid of its own
 * background process in a file, and then poll /proc to see that this grandchild ended too. The
 * last test ends child processes for the whole program, so its body runs in a separate process and
 * reports by exit code.
 */
#include "platform/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "thumbnails/image_fixtures.h"

namespace platform {
namespace {

TEST(ExitStatusText, CodesAndSignals) {
    struct Case {
        ChildExit exit;
        std::string expected;
    };
    // The fields are whether a signal ended the child, the exit code or signal number, and whether
    // a core was dumped.
    const Case cases[] = {
        {{false, 0, false}, "exit status: 0"},
        {{false, 1, false}, "exit status: 1"},
        {{false, 255, false}, "exit status: 255"},
        {{true, 9, false}, "signal: 9 (SIGKILL)"},
        {{true, 15, false}, "signal: 15 (SIGTERM)"},
        {{true, 6, true}, "signal: 6 (SIGABRT) (core dumped)"},
        {{true, 11, true}, "signal: 11 (SIGSEGV) (core dumped)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exit_status_text(c.exit), c.expected);
    }
}

TEST(ExitStatusText, FromWaitStatus) {
    // A Linux wait status holds the exit code in its second byte, so 3 << 8 is exit code 3. The
    // low seven bits hold the signal, and 0x80 marks a core dump.
    EXPECT_EQ(exit_status_text(child_exit_from_wait_status(3 << 8)), "exit status: 3");
    EXPECT_EQ(exit_status_text(child_exit_from_wait_status(SIGKILL)), "signal: 9 (SIGKILL)");
    EXPECT_EQ(exit_status_text(child_exit_from_wait_status(SIGABRT | 0x80)),
              "signal: 6 (SIGABRT) (core dumped)");
}

util::Result<ChildOutcome> run(const std::vector<std::string>& arguments,
                               std::optional<std::uint64_t> timeout = std::nullopt) {
    auto child = start_child(ChildOptions{arguments, true});
    if (!child) return std::move(child).take_error();
    return wait_child(std::move(*child), timeout);
}

TEST(ChildProcess, StandardInputIsEmptyAndOutputsAreCaptured) {
    // cat returns at once because its input is empty. If it inherited an open terminal it would
    // wait, and this call has no time limit.
    auto outcome = run({"/bin/sh", "-c", "cat; echo out; echo err >&2; exit 4"});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_FALSE(outcome->timed_out);
    EXPECT_EQ(outcome->standard_output, "out\n");
    EXPECT_EQ(outcome->standard_error, "err\n");
    EXPECT_EQ(exit_status_text(outcome->exit), "exit status: 4");
}

TEST(ChildProcess, NoShellBetweenArguments) {
    // A shell would run $(id) and split at the semicolon. printf repeats its format for each
    // argument, so every bar closes exactly one of them.
    auto outcome = run({"printf", "%s|", "a b", "$(id)", ";", "--"});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->standard_output, "a b|$(id)|;|--|");
}

TEST(ChildProcess, StartFailureIsTheSystemError) {
    auto outcome = run({"/nonexistent/program"});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "No such file or directory (os error 2)");
}

// A zombie, state Z, counts as gone: it was killed but not yet reaped. The state follows the last
// ')' and a space, and the search goes from the right because the program name in the brackets may
// itself contain ')'.
bool process_is_gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

TEST(ChildProcess, TimeOutKillsTheWholeProcessGroup) {
    testing_support::TempFolder folder;
    std::string pid_file = (folder / "grandchild").string();
    // The shell waits for its background sleep, so the limit of 1 passes first. Killing the shell
    // alone would leave the sleep running.
    auto outcome = run({"/bin/sh", "-c", "sleep 60 & echo $! > " + pid_file + "; wait"}, 1);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_TRUE(outcome->timed_out);
    pid_t grandchild = std::stoi(fixtures::read_file(pid_file));
    // The grandchild was killed with the group; it may still wait for its reaper.
    for (int i = 0; i < 200 && !process_is_gone(grandchild); ++i) ::usleep(10'000);
    EXPECT_TRUE(process_is_gone(grandchild));
}

// The ending is for good, so it runs in a process of its own.
TEST(ChildProcessDeathTest, TheEndingKillsRunningGroupsAndRefusesNewChildren) {
    // In this style GoogleTest starts the test program anew for the death test instead of
    // continuing in a bare fork, which matters because the body starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing_support::TempFolder folder;
    const std::string pid_file = (folder / "grandchild").string();
    // The exit code tells which step failed: 2 the start, 3 the waiter's outcome, 4 a surviving
    // grandchild, 5 a new child that was not refused.
    auto body = [&] {
        ChildOptions options;
        options.arguments = {"/bin/sh", "-c", "sleep 60 & echo $! > " + pid_file + "; wait"};
        auto child = start_child(options);
        if (!child) std::_Exit(2);
        // Waits up to 5 s for the pid, so that the grandchild exists when the ending comes.
        for (int i = 0; i < 500 && fixtures::read_file(pid_file).empty(); ++i) ::usleep(10'000);
        util::Result<ChildOutcome> outcome = util::fail("not waited");
        std::thread waiter([&] { outcome = wait_child(*child, 60); });
        end_child_processes();
        // The outcome is written by the waiter thread, so it may be read only after the join.
        waiter.join();
        if (!outcome || outcome->timed_out || !outcome->exit.signalled ||
            outcome->exit.code != SIGKILL) {
            std::_Exit(3);
        }
        pid_t grandchild = std::stoi(fixtures::read_file(pid_file));
        for (int i = 0; i < 200 && !process_is_gone(grandchild); ++i) ::usleep(10'000);
        if (!process_is_gone(grandchild)) std::_Exit(4);
        auto refused = start_child(options);
        if (refused || refused.error() != "Operation canceled (os error 125)") std::_Exit(5);
        std::_Exit(0);
    };
    EXPECT_EXIT(body(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform
