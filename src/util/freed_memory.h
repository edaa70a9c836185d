// Giving the heap's freed pages back to the system after large work. glibc keeps what a
// thread's arena freed, and after a large free it serves later large blocks from the heap
// instead of their own mappings, so a process that read a 300 MB scan held most of it long
// after the scan was gone.
#pragma once

#include <chrono>

namespace util {

// Work that ran at least this long may have freed a large heap.
inline constexpr std::chrono::milliseconds LONG_WORK{250};

// Returns freed memory when the work that began at `started` ran LONG_WORK or more.
void after_work(std::chrono::steady_clock::time_point started);

}  // namespace util
