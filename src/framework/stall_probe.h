// The longest stall of the GTK thread while a benchmark runs: a 5 ms timeout chain on the
// default main context, whose longest gap between two ticks is read when it stops.
#pragma once

namespace framework {

// Safe from any thread; a second start restarts the chain.
void start_gtk_stall_probe();
// The longest gap in milliseconds since the start (0 when never started).
double stop_gtk_stall_probe();

}  // namespace framework
