/*
 * Checks the monotonic clock against real waits, the virtual one by exact readings, and the shared
 * source that can be switched between them.
 */
#include <gtest/gtest.h>

#include "platform/time/clock.h"

namespace clock_test {

TEST(MonotonicClock, NeverGoesBackAndASleepIsNotEarlyByMoreThanItsParts) {
    TimeSource& clock = Clock_Monotonic();
    int64_t last = clock.NowMicroseconds();
    for (int i = 0; i < 1000; ++i) {
        int64_t now = clock.NowMicroseconds();
        // Equal readings pass, as two calls can fall within one microsecond.
        EXPECT_GE(now, last);
        last = now;
    }
    int64_t start = clock.NowMicroseconds();
    clock.SleepMicroseconds(2000);
    EXPECT_GE(clock.NowMicroseconds() - start, 2000);
    clock.SleepMicroseconds(0);
    clock.SleepMicroseconds(-5);
}

TEST(VirtualClock, MovesOnlyWhenAWaitMovesIt) {
    VirtualClock clock(100);
    EXPECT_EQ(clock.NowMicroseconds(), 100);
    clock.SleepMicroseconds(16000);
    EXPECT_EQ(clock.NowMicroseconds(), 16100);
    // Takes a point in time, not a length: 16100 becomes 16666, not 32766.
    clock.WaitToward(16666);
    EXPECT_EQ(clock.NowMicroseconds(), 16666);
    clock.WaitToward(10);  // never back
    clock.SleepMicroseconds(-1);
    EXPECT_EQ(clock.NowMicroseconds(), 16666);
}

TEST(ClockSource, DefaultsToTheMonotonicClock) {
    VirtualClock clock;
    Clock_SetSource(&clock);
    EXPECT_EQ(&Clock_Source(), &clock);
    // Null restores the default; the source holds the local clock by address, so this must come
    // before it goes out of scope.
    Clock_SetSource(nullptr);
    EXPECT_EQ(&Clock_Source(), &Clock_Monotonic());
}

}  // namespace clock_test
