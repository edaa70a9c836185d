/*
 * Checks how a cancel is matched to a query by id when the two arrive in either order. Each test
 * builds its own QueryCancels and passes every time in by hand from a fixed t0, so nothing sleeps
 * and the edges of the window are exact. A query takes its flag from start, a cancel sets it or is
 * kept for a start soon after, and finish gives the flag back. The tests end by asking how many
 * cancels are still remembered, which must come to zero.
 */
#include "lib/query_cancels.h"

#include <gtest/gtest.h>

namespace lib {
namespace {

using Clock = QueryCancels::Clock;
using std::chrono::seconds;

TEST(QueryCancels, ACancelReachesARunningOrSoonStartingQueryOnly) {
    const Clock::time_point t0{seconds(1000)};
    struct Case {
        const char* name;
        bool finished_before_cancel;  // a query of the id ran and ended before the cancel
        bool cancel;
        seconds start_after;  // the next query of the id starts this long after the cancel
        bool stopped;
    };
    // With the cancel at t0, the starts at 9 and 10 seconds pin the edge: the first is stopped,
    // the second runs.
    const Case cases[] = {
        {"cancel then start within the window", false, true, seconds(3), true},
        {"cancel then start just inside the window", false, true, seconds(9), true},
        {"cancel then start after the window", false, true, seconds(10), false},
        {"cancel after the end, next start after the window", true, true, seconds(11), false},
        {"no cancel", false, false, seconds(0), false},
    };
    for (const Case& c : cases) {
        QueryCancels cancels;
        if (c.finished_before_cancel) {
            CancelFlag done = cancels.start("r1", t0 - seconds(5));
            cancels.finish("r1", done);
        }
        if (c.cancel) cancels.cancel("r1", t0);
        CancelFlag flag = cancels.start("r1", t0 + c.start_after);
        EXPECT_EQ(flag->load(), c.stopped) << c.name;
        cancels.finish("r1", flag);
        // In the first case this asks at 3 seconds, well inside the window, so zero means the
        // cancel was used up and did not merely expire.
        EXPECT_EQ(cancels.remembered(t0 + c.start_after), 0u) << c.name;
    }
}

TEST(QueryCancels, ARunningQueryStopsAndOnlyItsIdIsTouched) {
    const Clock::time_point t0{seconds(1000)};
    QueryCancels cancels;
    CancelFlag running = cancels.start("r1", t0);
    CancelFlag other = cancels.start("r2", t0);
    // Long after it started: a running query is never forgotten.
    cancels.cancel("r1", t0 + seconds(60));
    EXPECT_TRUE(running->load());
    EXPECT_FALSE(other->load());
    cancels.finish("r1", running);
    cancels.finish("r2", other);
    EXPECT_EQ(cancels.remembered(t0 + seconds(60)), 0u);
}

TEST(QueryCancels, CancelsOfIdsThatNeverRunAreForgottenAfterTheWindow) {
    const Clock::time_point t0{seconds(1000)};
    QueryCancels cancels;
    for (int i = 0; i < 300; ++i) cancels.cancel("never-" + std::to_string(i), t0);
    EXPECT_EQ(cancels.remembered(t0 + seconds(9)), 300u);
    EXPECT_EQ(cancels.remembered(t0 + QUERY_CANCEL_WINDOW), 0u);
}

}  // namespace
}  // namespace lib
