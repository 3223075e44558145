/*
 * Checks the port layer's millisecond clock, in real and virtual mode, and its threads, through a
 * shared counter that two of them raise.
 */
#include "port/clock.h"
#include "port/thread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

TEST(Clock, RealClockMovesForwardAndSleeps) {
    portClock_UseReal();
    uint32_t t0 = portClock_Ms();
    portClock_Sleep(20);
    uint32_t t1 = portClock_Ms();
    // Allows one millisecond of slack; the unsigned difference stays right even if the counter
    // wraps between the readings.
    EXPECT_GE(t1 - t0, 19u);
}

TEST(Clock, VirtualClockOnlyMovesWhenAdvancedOrSleptOn) {
    portClock_UseVirtual(1000);
    EXPECT_TRUE(portClock_IsVirtual());
    EXPECT_EQ(portClock_Ms(), 1000u);
    EXPECT_EQ(portClock_Ms(), 1000u);
    portClock_Advance(40);
    EXPECT_EQ(portClock_Ms(), 1040u);
    // A loop that waits by sleeping ends on the virtual clock too.
    while (portClock_Ms() < 2000) portClock_Sleep(25);
    // From 1040, 38 sleeps of 25 reach 1990, still below 2000, so a 39th ends the loop at 2015.
    EXPECT_EQ(portClock_Ms(), 2015u);
    // The mode outlives this test, so later tests need the real clock back.
    portClock_UseReal();
    EXPECT_FALSE(portClock_IsVirtual());
}

void bump(void *arg) {
    auto *counter = static_cast<std::atomic<int> *>(arg);
    for (int i = 0; i < 1000; i++) counter->fetch_add(1, std::memory_order_relaxed);
}

TEST(Thread, StartAndJoin) {
    std::atomic<int> counter{0};
    portThread *a = portThread_Start(bump, &counter);
    portThread *b = portThread_Start(bump, &counter);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Both threads write to a counter on this stack frame, so they must end before it is read or
    // goes away.
    portThread_Join(a);
    portThread_Join(b);
    EXPECT_EQ(counter.load(), 2000);
    portThread_Join(nullptr);
}

}  // namespace
