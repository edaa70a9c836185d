/*
 * Runs the caller's build function on a new pthread and carries the outcome back in a ThreadWork
 * record on the caller's stack. The caller blocks in the join, so the record and the function
 * outlive the thread and need no lock. An exception does not cross the thread boundary: it becomes
 * one line on stderr and a flag.
 */
#include "lib/context_thread.h"

#include <pthread.h>

#include <iostream>
#include <optional>

#include "util/os_error.h"

namespace lib {

namespace {

struct ThreadWork {
    const std::function<framework::Context()>* build;
    std::optional<framework::Context> context;
    bool panicked = false;
};

void* run_build(void* data) {
    auto* work = static_cast<ThreadWork*>(data);
    try {
        work->context = (*work->build)();
    } catch (const std::exception& error) {
        std::cerr << "generated context creation panicked: " << error.what() << "\n";
        work->panicked = true;
    } catch (...) {
        // Whatever was thrown, the one line still tells why the process ends with 101.
        std::cerr << "generated context creation panicked\n";
        work->panicked = true;
    }
    return nullptr;
}

}  // namespace

util::Result<framework::Context> build_context_on_thread(
    const std::function<framework::Context()>& build, bool& panicked) {
    ThreadWork work{&build, std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, CONTEXT_THREAD_STACK);
    pthread_t thread;
    int error = pthread_create(&thread, &attributes, run_build, &work);
    pthread_attr_destroy(&attributes);
    // pthread_create returns its error number instead of setting errno. `panicked` stays untouched
    // here, so the caller can tell a thread that never started from a build that threw.
    if (error != 0) {
        return util::fail("unable to create thread with 8MiB stack: " + util::os_error_text(error));
    }
    pthread_setname_np(thread, "generated-ctx");
    pthread_join(thread, nullptr);
    panicked = work.panicked;
    if (work.panicked || !work.context) return util::fail("generated context panicked");
    return std::move(*work.context);
}

}  // namespace lib
