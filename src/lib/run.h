// Process entry and start-up: assembles the application and runs the event loop.
#pragma once

#include "framework/app.h"
#include "util/result.h"

namespace lib {

// Returns only to end the process with the given status.
int run(int argc, char** argv);

util::Status setup_application(framework::App& app);

}  // namespace lib
