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

}  // namespace
}  // namespace kova::platform
