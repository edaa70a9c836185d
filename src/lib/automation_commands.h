// Commands that exist only in the automation build, for the end-to-end tests to reach paths
// the interface cannot: events from a worker thread, a throwing pool task, extra windows.
#pragma once

#include "framework/app.h"

namespace lib {

bool dispatch_automation_command(framework::App& app, framework::Invocation& invocation);

}  // namespace lib
