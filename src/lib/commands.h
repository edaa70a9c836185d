// The closed table of commands the interface may invoke, and the dispatcher over it.
#pragma once

#include <span>
#include <string_view>

#include "framework/app.h"
#include "util/result.h"

namespace lib {

enum class Runs { MainThread, BlockingPool };
// How a large argument still arriving reaches the command: read as it comes, or gathered whole.
enum class Argument { Gathered, Streamed };

// A command's work: reads its arguments from the invocation and answers its reply's JSON text
// or an error message.
using CommandWork = util::Result<std::string> (*)(framework::App& app,
                                                  const framework::Invocation& invocation);

struct CommandEntry {
    std::string_view name;
    Runs runs;
    // Blocking-pool commands: what a worker that does not complete answers, before the cause.
    std::string_view failure_prefix;
    CommandWork work = nullptr;
    // A command whose wrapper answers by itself (start_scan keeps its flag across the work).
    void (*handle)(framework::App& app, framework::Invocation& invocation) = nullptr;
    Argument argument = Argument::Gathered;
};

std::span<const CommandEntry> command_table();

// Runs one entry's wrapper: in place for the main thread, else as a task on the blocking pool.
void run_command(framework::App& app, framework::Invocation& invocation, const CommandEntry& entry);

// Hands the invocation to its command's wrapper and answers true; for a name outside the table
// it leaves the invocation untouched and answers false (the framework then answers not found).
bool dispatch_command(framework::App& app, framework::Invocation& invocation);

}  // namespace lib
