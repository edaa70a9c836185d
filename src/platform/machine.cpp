/*
 * Counts the processors open to this process and uses that number to fault in a large buffer from
 * several threads. The buffer is cut into page-aligned slices: helper threads take the first ones,
 * the calling thread takes the rest and then joins them. Without MADV_POPULATE_WRITE at build
 * time, the fault-in does nothing.
 */
#include "platform/machine.h"

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace platform {
namespace {

constexpr std::size_t PREFAULT_FROM_BYTES = std::size_t{64} << 20;
constexpr std::size_t MAX_PREFAULT_THREADS = 8;

}  // namespace

std::size_t available_processor_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 2;
    const int count = CPU_COUNT(&set);
    return count > 0 ? static_cast<std::size_t>(count) : 2;
}

void prefault_pages(void* begin, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    if (bytes < PREFAULT_FROM_BYTES) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Start rounds up and end rounds down, so no page partly outside the buffer is touched.
    const auto start = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(begin) + bytes) / page * page;
    if (end <= start) return;
    const std::size_t threads = std::min(available_processor_count(), MAX_PREFAULT_THREADS);
    // Whole pages per slice: an aligned 64 MiB on 8 threads gives 8 MiB each, seven for helpers.
    const std::uintptr_t slice = ((end - start) / threads + page - 1) / page * page;
    const auto populate = [](std::uintptr_t from, std::uintptr_t to) {
        if (from < to) {
            ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
        }
    };
    std::vector<std::thread> helpers;
    std::uintptr_t from = start;
    try {
        for (std::size_t i = 1; i < threads && from + slice < end; ++i, from += slice) {
            helpers.emplace_back(populate, from, from + slice);
        }
    } catch (...) {
        // Fewer threads: this one does the rest.
    }
    populate(from, end);
    for (std::thread& helper : helpers) helper.join();
#else
    (void)begin;
    (void)bytes;
#endif
}

}  // namespace platform
