// The closed table of commands the interface may invoke, and the dispatcher over it.
#pragma once

#include <string_view>

#include "framework/app.h"

namespace lib {

// Hands the invocation to its command's handler and answers true; for a name outside the
// table it leaves the invocation untouched and answers false.
bool dispatch_command(framework::App& app, framework::Invocation& invocation);

}  // namespace lib
