// Physical pixels (what the shell computes, what monitors report) to GTK's logical pixels.
#pragma once

#include <cmath>

namespace framework {

// Rounded to the nearest logical pixel, halves away from zero.
inline int logical_from_physical(int physical, int scale) {
    if (scale <= 1) return physical;
    return static_cast<int>(std::lround(static_cast<double>(physical) / scale));
}

}  // namespace framework
