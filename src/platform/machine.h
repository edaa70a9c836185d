// What the process may use of the machine: its processors, and faulting in a large buffer's
// pages on several threads.
#pragma once

#include <cstddef>

namespace platform {

// The processors this process may run on (its affinity), or 2 when that cannot be read.
std::size_t available_processor_count();

// Faults in the pages of [begin, begin + bytes), memory the caller is about to write from one
// thread, on several threads first. Where a page fault is dear (virtual machines), one thread
// faulting in hundreds of megabytes takes longer than writing them. Best effort: below 64 MiB,
// or where the system cannot do it, nothing happens.
void prefault_pages(void* begin, std::size_t bytes);

}  // namespace platform
