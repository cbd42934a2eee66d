/*
 * Runs real threads through the start, stop, wait and restart cycle of CThread, then lets two of
 * them compete for a CMutex. The thread functions capture nothing and reach test data through
 * static variables or the CThread they are handed. A static keeps its value when a test is
 * repeated in one process, so the flags and counters are set again first. Eventually polls for
 * conditions that another thread brings about.
 */
#include "platform/thread/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>

namespace thread_test {

// Waits (bounded) until the condition holds; answers whether it did.
template <typename Condition>
bool Eventually(Condition condition) {
    // The steady clock is used because a change of the system time cannot move this deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Thread_Sleep(1);
    }
    return true;
}

TEST(ThreadTest, AFunctionThatReturnsAtOnceEndsItsRun) {
    static int written = 0;
    CThread thread;
    EXPECT_FALSE(thread.Running());
    ASSERT_TRUE(thread.Start(
        [](CThread* self) {
            written = *static_cast<int*>(self->UserData());
            return 7;
        },
        new int(42), 1));
    EXPECT_EQ(thread.LastError(), 0);
    // Running turns false once the function has returned, and its writes are seen.
    ASSERT_TRUE(Eventually([&] { return !thread.Running(); }));
    EXPECT_EQ(written, 42);
    // The int belongs to the test and can be deleted only now that the function reading it has
    // returned.
    delete static_cast<int*>(thread.UserData());
    thread.WaitForExit();
    EXPECT_EQ(thread.ExitCode(), 7);
}

TEST(ThreadTest, AFailedStartLeavesTheThreadIdleWithTheError) {
    CThread thread;
    // The first Start below uses up this forced failure, so the second one goes through.
    Thread_FailNextStartForTesting(EAGAIN);
    EXPECT_FALSE(thread.Start([](CThread*) { return 0; }, nullptr));
    EXPECT_FALSE(thread.Running());
    EXPECT_EQ(thread.LastError(), EAGAIN);
    // Nothing to wait for, and the next start works.
    EXPECT_TRUE(thread.WaitForExit(0));
    ASSERT_TRUE(thread.Start([](CThread*) { return 3; }, nullptr));
    thread.WaitForExit();
    // The successful start has cleared the EAGAIN left by the failed one.
    EXPECT_EQ(thread.LastError(), 0);
    EXPECT_EQ(thread.ExitCode(), 3);
}

TEST(ThreadTest, AStopRequestEndsAWorkerThatChecksIt) {
    static std::atomic<int> passes{0};
    passes = 0;
    CThread thread;
    ASSERT_TRUE(thread.Start(
        [](CThread* self) {
            while (!self->StopRequested()) {
                passes.fetch_add(1);
                Thread_Sleep(1);
            }
            return 1;
        },
        nullptr));
    // Waits for at least three passes, so the worker is known to be looping before it is asked to
    // stop.
    ASSERT_TRUE(Eventually([] { return passes.load() > 2; }));
    EXPECT_TRUE(thread.Running());
    EXPECT_FALSE(thread.WaitForExit(5));  // still working
    thread.RequestStop();
    EXPECT_TRUE(thread.StopRequested());
    thread.WaitForExit();
    EXPECT_FALSE(thread.Running());
    EXPECT_EQ(thread.ExitCode(), 1);
}

TEST(ThreadTest, AThreadWhoseFunctionReturnedStartsAgain) {
    static std::atomic<int> runs{0};
    runs = 0;
    CThread thread;
    for (int i = 0; i < 3; ++i) {
        // fetch_add returns the old value, so the three runs exit with 1, 2 and 3. Each run must
        // have ended before the next start, which would otherwise be refused.
        ASSERT_TRUE(thread.Start([](CThread*) { return runs.fetch_add(1) + 1; }, nullptr));
        ASSERT_TRUE(thread.WaitForExit(10000));
        EXPECT_EQ(thread.ExitCode(), i + 1);
    }
    EXPECT_EQ(runs.load(), 3);
}

TEST(ThreadTest, StartingAThreadThatStillRunsIsRefused) {
    static std::atomic<bool> release{false};
    release = false;
    CThread thread;
    ASSERT_TRUE(thread.Start(
        [](CThread*) {
            while (!release.load()) Thread_Sleep(1);
            return 0;
        },
        nullptr));
    // The first worker loops until release is set, so this start is certain to meet a running
    // thread. The refusal must leave that run going.
    EXPECT_FALSE(thread.Start([](CThread*) { return 1; }, nullptr));
    EXPECT_EQ(thread.LastError(), EBUSY);
    EXPECT_TRUE(thread.Running());
    release = true;
    thread.WaitForExit();
}

TEST(ThreadTest, ABoundedStopOfAWorkerThatIgnoresItReturnsInTime) {
    // These flags are static because the worker outlives both the CThread and the block that holds
    // it.
    static std::atomic<bool> release{false};
    static std::atomic<bool> sawStop{false};
    static std::atomic<bool> done{false};
    release = false;
    sawStop = false;
    done = false;
    {
        CThread thread;
        ASSERT_TRUE(thread.Start(
            [](CThread* self) {
                while (!release.load()) Thread_Sleep(1);  // a call that blocks past the stop
                sawStop = self->StopRequested();          // its thread object is still valid
                done = true;
                return 0;
            },
            nullptr));
        const auto start = std::chrono::steady_clock::now();
        // False says that the worker had not ended within the 20 ms. The five seconds allowed
        // below leave room for a slow machine.
        EXPECT_FALSE(thread.Stop(20));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_TRUE(thread.Running());
        // The destructor waits its bounded time, then leaves the worker running.
    }
    release = true;
    // The worker stores done after sawStop, so once done is seen, sawStop has its final value.
    ASSERT_TRUE(Eventually([] { return done.load(); }));
    EXPECT_TRUE(sawStop.load());
    Thread_Sleep(20);  // let the abandoned thread finish its exit
}

TEST(ThreadTest, TheDestructorStopsACooperativeWorker) {
    static std::atomic<bool> ended{false};
    ended = false;
    {
        CThread thread;
        ASSERT_TRUE(thread.Start(
            [](CThread* self) {
                while (!self->StopRequested()) Thread_Sleep(1);
                ended = true;
                return 0;
            },
            nullptr));
    }
    // Nothing in the block asks for a stop or waits, so this holds only if the destructor did
    // both.
    EXPECT_TRUE(ended.load());
}

TEST(MutexTest, TwoThreadsNeverHoldTheLockTogether) {
    struct Shared {
        CMutex mutex{"TestMutex"};
        int inside = 0;    // plain: only touched under the lock
        long counter = 0;  // plain: only touched under the lock
        bool overlap = false;
    };
    static Shared shared;
    shared.inside = 0;
    shared.counter = 0;
    shared.overlap = false;
    constexpr int kRounds = 20000;
    auto body = [](CThread*) {
        for (int i = 0; i < kRounds; ++i) {
            EXPECT_TRUE(shared.mutex.Lock());
            // The count is 0 while the lock is free, so a sole holder gets 1 from the increment.
            // Any other value means that both threads were inside.
            if (++shared.inside != 1) shared.overlap = true;
            ++shared.counter;
            --shared.inside;
            shared.mutex.Unlock();
        }
        return 0;
    };
    CThread a;
    CThread b;
    ASSERT_TRUE(a.Start(body, nullptr));
    ASSERT_TRUE(b.Start(body, nullptr));
    a.WaitForExit();
    b.WaitForExit();
    EXPECT_FALSE(shared.overlap);
    // Two threads of 20000 rounds make 40000; an increment lost to a race would leave less.
    EXPECT_EQ(shared.counter, 2L * kRounds);
    EXPECT_STREQ(shared.mutex.Name(), "TestMutex");
    // Both threads have ended, so the lock must be free. It is released again because the static
    // mutex lives on after the test.
    EXPECT_TRUE(shared.mutex.TryLock());
    shared.mutex.Unlock();
}

TEST(ThreadTest, SleepWaitsAtLeastItsTime) {
    const auto start = std::chrono::steady_clock::now();
    Thread_Sleep(15);
    // Only the lower bound is checked, since the system may wake a thread later than asked.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
}

}  // namespace thread_test
