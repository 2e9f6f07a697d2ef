#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace kova::platform {
namespace {

TEST(Clock, SystemClockTicksForwardAndSleeps) {
    uint32_t before = clock().tickCount();
    clock().sleep(15);
    uint32_t elapsed = clock().tickCount() - before;
    EXPECT_GE(elapsed, 15u);
    LocalTime now = clock().localTime();
    EXPECT_GE(now.year, 2020u);
    EXPECT_TRUE(now.month >= 1 && now.month <= 12);
    EXPECT_TRUE(now.day >= 1 && now.day <= 31);
}

TEST(Clock, InstalledClockReplacesTheSystemClockForItsScope) {
    ManualClock manual(0xFFFFFFF0u);
    manual.setLocalTime({2001, 3, 5, 9, 7, 3});
    {
        ScopedClock scoped(manual);
        clock().sleep(0x20);
        // The tick count wraps as an unsigned 32-bit count, so differences stay right.
        EXPECT_EQ(clock().tickCount(), 0x10u);
        EXPECT_EQ(clock().tickCount() - 0xFFFFFFF0u, 0x20u);
        EXPECT_EQ(clock().localTime().day, 5u);
        EXPECT_EQ(clock().localTime().hour, 9u);
    }
    EXPECT_NE(&clock(), static_cast<Clock *>(&manual));
}

// The microsecond count goes on where the 32-bit tick count wraps, and a move of less than a
// millisecond shows in it but not in the tick count.
TEST(Clock, ManualClockCountsMicrosecondsBesideItsTicks) {
    ManualClock manual(0xFFFFFFFFu);
    const uint64_t start = 0xFFFFFFFFull * 1000;
    EXPECT_EQ(manual.microseconds(), start);
    manual.advanceMicroseconds(999);
    EXPECT_EQ(manual.tickCount(), 0xFFFFFFFFu);
    EXPECT_EQ(manual.microseconds(), start + 999);
    manual.advanceMicroseconds(1);
    EXPECT_EQ(manual.tickCount(), 0u);
    EXPECT_EQ(manual.microseconds(), start + 1000);
    manual.advance(2);
    manual.sleep(3);
    EXPECT_EQ(manual.tickCount(), 5u);
    EXPECT_EQ(manual.microseconds(), start + 6000);
}

TEST(Clock, SystemClockMicrosecondsAgreeWithItsTicks) {
    uint64_t before = clock().microseconds();
    clock().sleep(2);
    uint64_t after = clock().microseconds();
    EXPECT_GE(after - before, 2000u);
    // Both count from the same start: read one after the other, they differ by the time
    // between the readings, never by an offset.
    uint32_t ticks = clock().tickCount();
    EXPECT_LT(static_cast<uint32_t>(clock().microseconds() / 1000) - ticks, 1000u);
}

}  // namespace
}  // namespace kova::platform
