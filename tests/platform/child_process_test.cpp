#include "platform/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "thumbnails/image_fixtures.h"

namespace platform {
namespace {

TEST(ExitStatusText, CodesAndSignals) {
    struct Case {
        ChildExit exit;
        std::string expected;
    };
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
    auto outcome = run({"/bin/sh", "-c", "cat; echo out; echo err >&2; exit 4"});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_FALSE(outcome->timed_out);
    EXPECT_EQ(outcome->standard_output, "out\n");
    EXPECT_EQ(outcome->standard_error, "err\n");
    EXPECT_EQ(exit_status_text(outcome->exit), "exit status: 4");
}

TEST(ChildProcess, NoShellBetweenArguments) {
    auto outcome = run({"printf", "%s|", "a b", "$(id)", ";", "--"});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->standard_output, "a b|$(id)|;|--|");
}

TEST(ChildProcess, StartFailureIsTheSystemError) {
    auto outcome = run({"/nonexistent/program"});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "No such file or directory (os error 2)");
}

bool process_is_gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

TEST(ChildProcess, TimeOutKillsTheWholeProcessGroup) {
    fixtures::ScratchFolder folder;
    std::string pid_file = (folder / "grandchild").string();
    auto outcome = run({"/bin/sh", "-c", "sleep 60 & echo $! > " + pid_file + "; wait"}, 1);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_TRUE(outcome->timed_out);
    pid_t grandchild = std::stoi(fixtures::read_file(pid_file));
    // The grandchild was killed with the group; it may still wait for its reaper.
    for (int i = 0; i < 200 && !process_is_gone(grandchild); ++i) ::usleep(10'000);
    EXPECT_TRUE(process_is_gone(grandchild));
}

}  // namespace
}  // namespace platform
