/*
 * Checks the one-byte window codes of the T380 and T310 functions in both directions. Fixed pairs
 * pin the layout, a sweep in 8 KB steps shows that encode and decode undo each other, and the last
 * two tests cover addresses without a code and bits that decoding ignores.
 */
#include <gtest/gtest.h>

#include "sim/WindowEncoding.h"

using namespace kova::sim;

struct WindowCase {
    uint32_t address;
    uint8_t t380;
    uint8_t t310;
};

// 0xCA000 is step 5 of segment C, which both forms number 2: T380 gives 2 * 8 + 5 = 0x15, T310
// gives 2 * 16 + 5 * 2 + 1 = 0x2B.
TEST(SimWindowEncoding, WorkedExamplesBothWaysInBothEncodings) {
    const WindowCase cases[] = {
        {0xD0000, 0x08, 0x01}, {0xCA000, 0x15, 0x2B}, {0xA0000, 0x00, 0x11},
        {0xAE000, 0x07, 0x1F}, {0xE2000, 0x19, 0x33}, {0xDE000, 0x0F, 0x0F},
    };
    for (const WindowCase &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(encodeT380Window(c.address), c.t380);
        EXPECT_EQ(encodeT310Window(c.address), c.t310);
        EXPECT_EQ(decodeT380Window(c.t380), c.address);
        EXPECT_EQ(decodeT310Window(c.t310), c.address);
    }
}

TEST(SimWindowEncoding, EveryWindowPlaceRoundTrips) {
    for (uint32_t address = 0xA0000; address < 0xF0000; address += 0x2000) {
        if (!validWindowAddress(address)) {
            EXPECT_FALSE(encodeT380Window(address).has_value());
            continue;
        }
        EXPECT_EQ(decodeT380Window(*encodeT380Window(address)), address);
        EXPECT_EQ(decodeT310Window(*encodeT310Window(address)), address);
    }
}

TEST(SimWindowEncoding, SegmentsTheCardsCannotDecodeAreRefused) {
    // 0x1D0000 would pass for 0xD0000 if only its low 20 bits were looked at.
    for (uint32_t address : {0xB0000u, 0xF0000u, 0x90000u, 0x1D0000u}) {
        EXPECT_FALSE(encodeT380Window(address).has_value()) << address;
        EXPECT_FALSE(encodeT310Window(address).has_value()) << address;
        EXPECT_FALSE(validWindowAddress(address)) << address;
    }
    EXPECT_FALSE(validWindowAddress(0xD1000));  // not on an 8 KB boundary
}

TEST(SimWindowEncoding, T310FamilyWindowIsOffWithoutItsEnableBit) {
    EXPECT_FALSE(decodeT310Window(0x00).has_value());
    // 0x2A is 0x2B, the code of 0xCA000, with bit 0 cleared.
    EXPECT_FALSE(decodeT310Window(0x2A).has_value());
    EXPECT_EQ(decodeT310Window(0xC1), 0xD0000u);  // bits 6-7 are ignored
    EXPECT_EQ(decodeT380Window(0xE8), 0xD0000u);  // bits 5-7 are ignored
}
