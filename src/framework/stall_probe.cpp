/*
 * Measures how long the default main context goes without running a short repeating timeout, so
 * work that blocks its thread shows up as a gap. Starting clears the figures and attaches the
 * source, and each tick records the time since the one before. Stopping destroys the source and
 * hands the figures over; one mutex covers it all.
 */
#include "framework/stall_probe.h"

#include <glib.h>

#include <mutex>
#include <utility>

namespace framework {

namespace {

constexpr guint TICK_MS = 5;
constexpr gint64 LONG_GAP_US = 50'000;

std::mutex probe_mutex;  // guards everything below
guint source_id = 0;
gint64 started = 0;
gint64 last_tick = 0;
GtkStalls stalls;

void note_tick() {
    gint64 now = g_get_monotonic_time();
    gint64 gap = now - std::exchange(last_tick, now);
    double gap_ms = static_cast<double>(gap) / 1000.0;
    if (gap_ms > stalls.longest_ms) stalls.longest_ms = gap_ms;
    if (gap > LONG_GAP_US) {
        // With the start at 0 ms, the last tick at 100 ms and now at 180 ms, this stores (100,
        // 80).
        stalls.long_gaps.emplace_back(static_cast<double>(now - gap - started) / 1000.0, gap_ms);
    }
}

gboolean tick(gpointer) {
    std::lock_guard lock(probe_mutex);
    note_tick();
    return G_SOURCE_CONTINUE;
}

}  // namespace

void start_gtk_stall_probe() {
    // Before the lock, since stopping takes the same non-recursive mutex.
    stop_gtk_stall_probe();
    std::lock_guard lock(probe_mutex);
    stalls = GtkStalls{};
    started = last_tick = g_get_monotonic_time();
    GSource* source = g_timeout_source_new(TICK_MS);
    g_source_set_callback(source, tick, nullptr, nullptr);
    source_id = g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

GtkStalls stop_gtk_stall_probe() {
    std::lock_guard lock(probe_mutex);
    guint id = std::exchange(source_id, 0);
    if (id != 0) {
        GSource* source = g_main_context_find_source_by_id(g_main_context_default(), id);
        if (source != nullptr) g_source_destroy(source);
        // The gap still running counts too.
        note_tick();
    }
    return std::exchange(stalls, GtkStalls{});
}

}  // namespace framework
