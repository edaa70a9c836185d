// Building the app context on a thread of its own with an 8 MiB stack, joined before
// the application is built.
#pragma once

#include <functional>

#include "framework/context.h"
#include "util/result.h"

namespace lib {

inline constexpr std::size_t CONTEXT_THREAD_STACK = 8388608;

// An error when the thread cannot be started; `panicked` is set when `build` threw.
util::Result<framework::Context> build_context_on_thread(
    const std::function<framework::Context()>& build, bool& panicked);

}  // namespace lib
