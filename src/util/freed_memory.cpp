#include "util/freed_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace util {

void keep_large_blocks_returnable() {
#if defined(__GLIBC__)
    // Fixing either value also stops glibc from moving both after large frees.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 4 << 20);
#endif
}

void return_freed_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void after_work(std::chrono::steady_clock::time_point started) {
    if (std::chrono::steady_clock::now() - started >= LONG_WORK) return_freed_memory();
}

}  // namespace util
