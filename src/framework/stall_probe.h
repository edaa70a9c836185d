// The stalls of the GTK thread while a benchmark runs: a 5 ms timeout chain on the default main
// context, whose gaps between two ticks are read when it stops.
#pragma once

#include <utility>
#include <vector>

namespace framework {

struct GtkStalls {
    double longest_ms = 0;
    // Gaps of more than 50 ms: when each began (milliseconds after the start) and how long it was.
    std::vector<std::pair<double, double>> long_gaps;
};

// Safe from any thread; a second start restarts the chain.
void start_gtk_stall_probe();
// The stalls since the start (none when never started).
GtkStalls stop_gtk_stall_probe();

}  // namespace framework
