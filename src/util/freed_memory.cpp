/*
 * Compares elapsed steady-clock time with the threshold, limit included, and trims the heap;
 * without glibc the trim does nothing.
 */
#include "util/freed_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace util {

namespace {

void return_freed_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace

void after_work(std::chrono::steady_clock::time_point started) {
    if (std::chrono::steady_clock::now() - started >= LONG_WORK) return_freed_memory();
}

}  // namespace util
