/*
 * Runs short programs to their end with run_program and checks their output, arguments, exit
 * status and start errors.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(RunProgram, CapturesBothStreamsAndTheExitStatus) {
    // More than a pipe holds on both streams: neither may block the other.
    util::Result<ProgramOutcome> outcome = run_program(
        {"sh", "-c",
         "head -c 200000 /dev/zero | tr '\\0' o; head -c 200000 /dev/zero | tr '\\0' e >&2; "
         "read line; echo \"[$line]\"; exit 3"});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->exit_status, 3);
    // read meets end of file at once and leaves the variable empty, hence the empty brackets.
    EXPECT_EQ(outcome->standard_output, std::string(200000, 'o') + "[]\n");  // stdin is empty
    EXPECT_EQ(outcome->standard_error, std::string(200000, 'e'));
}

TEST(RunProgram, PassesArgumentsAsTheyAreAndNamesAStartFailure) {
    util::Result<ProgramOutcome> echoed = run_program({"printf", "%s|", "a b", "$HOME", ";ls"});
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->standard_output, "a b|$HOME|;ls|");

    util::Result<ProgramOutcome> missing = run_program({"tolvane-no-such-program"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    // $$ is the shell's own pid, so the program dies by a signal. That is still a successful run
    // with an outcome, and -1 stands for the missing exit code.
    util::Result<ProgramOutcome> killed = run_program({"sh", "-c", "kill -9 $$"});
    ASSERT_TRUE(killed);
    EXPECT_EQ(killed->exit_status, -1);
}

}  // namespace
}  // namespace platform
