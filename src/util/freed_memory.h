// Giving the heap's freed pages back to the system after large work. By default glibc raises
// its mapping threshold after a large free, serving later large blocks from a thread's heap
// instead of their own mappings, and it never trims the free top of a thread's heap, so a
// process that read a 300 MB scan held most of it long after the scan was gone.
#pragma once

#include <chrono>

namespace util {

// Work that ran at least this long may have freed a large heap.
inline constexpr std::chrono::milliseconds LONG_WORK{250};

// Fixes the heap's thresholds, once at start-up, before other threads allocate: large blocks
// get mappings of their own and go back when freed.
void keep_large_blocks_returnable();

void return_freed_memory();

// Returns freed memory when the work that began at `started` ran LONG_WORK or more.
void after_work(std::chrono::steady_clock::time_point started);

}  // namespace util
