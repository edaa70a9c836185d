// Runs a program found on PATH with an argument vector (never a shell), standard input empty,
// and waits for it without a time-out, capturing what it wrote.
#pragma once

#include <string>
#include <vector>

#include "util/result.h"

namespace platform {

struct ProgramOutcome {
    // The exit status; -1 when the child ended by a signal.
    int exit_status = -1;
    std::string standard_output;
    std::string standard_error;
};

// `arguments[0]` names the program. The error is `util::os_error_text` of the start failure.
util::Result<ProgramOutcome> run_program(const std::vector<std::string>& arguments);

}  // namespace platform
