// Faulting pages in ahead must never change what a buffer holds, in full or in part.
#include "platform/machine.h"

#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(PrefaultPages, KeepsWhatTheBufferHolds) {
    constexpr std::size_t SIZE = std::size_t{80} << 20;  // past the size where it starts
    std::vector<unsigned char> buffer(SIZE);
    for (std::size_t i = 0; i < SIZE; i += 4093) buffer[i] = static_cast<unsigned char>(i % 251);
    for (auto [offset, length] :
         {std::pair<std::size_t, std::size_t>{0, SIZE}, {12345, SIZE - 12345 - 999}, {7, 100}}) {
        prefault_pages(buffer.data() + offset, length);
    }
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < SIZE; ++i) {
        unsigned char expected = i % 4093 == 0 ? static_cast<unsigned char>(i % 251) : 0;
        if (buffer[i] != expected) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GE(available_processor_count(), 1u);
}

}  // namespace
}  // namespace platform
