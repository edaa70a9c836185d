#include "framework/stall_probe.h"

#include <glib.h>

#include <atomic>

namespace framework {

namespace {

constexpr guint TICK_MS = 5;

std::atomic<guint> source_id{0};
std::atomic<gint64> last_tick{0};
std::atomic<gint64> longest_gap{0};

gboolean tick(gpointer) {
    gint64 now = g_get_monotonic_time();
    gint64 gap = now - last_tick.exchange(now);
    if (gap > longest_gap.load()) longest_gap = gap;
    return G_SOURCE_CONTINUE;
}

}  // namespace

void start_gtk_stall_probe() {
    stop_gtk_stall_probe();
    longest_gap = 0;
    last_tick = g_get_monotonic_time();
    GSource* source = g_timeout_source_new(TICK_MS);
    g_source_set_callback(source, tick, nullptr, nullptr);
    source_id = g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

double stop_gtk_stall_probe() {
    guint id = source_id.exchange(0);
    if (id != 0) {
        GSource* source = g_main_context_find_source_by_id(g_main_context_default(), id);
        if (source != nullptr) g_source_destroy(source);
        // The gap still running counts too.
        tick(nullptr);
    }
    return static_cast<double>(longest_gap.load()) / 1000.0;
}

}  // namespace framework
