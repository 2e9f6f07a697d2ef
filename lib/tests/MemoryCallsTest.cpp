// Card memory, port and card-list calls in driver mode: what each call asks of the driver,
// and what it returns when the driver refuses or is gone.

#include <gtest/gtest.h>

#include "common/protocol/DriverRequests.h"
#include "lib/include/vexa32mc.h"
#include "lib/tests/LibraryFixture.h"

namespace kova::vexa::testing {
namespace {

using namespace protocol;

class VexaMemoryCalls : public LibraryTest {
  protected:
    VexaMemoryCalls() { EXPECT_EQ(VEXASetup(), 1); }
};

TEST_F(VexaMemoryCalls, ReadAndWriteByteNameTheWholeCardOffset) {
    driver_->memory[3][0xF000] = 0x5C;
    EXPECT_EQ(VEXAReadByte(3, 0xF000), 0x5C);
    auto reads = driver_->requests(IOCTL_KOVA_READ_BYTE);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].card, 3);
    EXPECT_EQ(reads[0].offset, 0xF000u);  // the driver selects the page itself
    EXPECT_NE(VEXAWriteByte(3, 0x1234, 0x1FF), 0);
    EXPECT_EQ(driver_->memory[3][0x1234], 0xFF);  // the low 8 bits of the value
}

TEST_F(VexaMemoryCalls, PortOffsetIsReducedToSixteenBits) {
    driver_->ports[1][2] = 0x11;
    EXPECT_EQ(VEXAReadPortByte(1, 0x10002), 0x11);
    EXPECT_EQ(driver_->requests(IOCTL_KOVA_READ_PORT)[0].offset, 2u);
    EXPECT_NE(VEXAWritePortByte(1, 0x10003, 0x107), 0);
    EXPECT_EQ(driver_->ports[1][3], 0x07);
}

TEST_F(VexaMemoryCalls, CardNumberUsesItsLowEightBits) {
    driver_->memory[2][5] = 0x99;
    EXPECT_EQ(VEXAReadByte(0x302, 5), 0x99);
    EXPECT_EQ(driver_->requests(IOCTL_KOVA_READ_BYTE)[0].card, 2);
}

TEST_F(VexaMemoryCalls, GetCardsWithNothingConfiguredOrRegisteredIsZero) {
    EXPECT_EQ(VEXAGetCards(), 0u);
    driver_->available = 0x0005;
    ASSERT_EQ(VEXARegisterCard(2), 2);
    EXPECT_EQ(VEXAGetCards(), 0x00050004u);
}

TEST_F(VexaMemoryCalls, StartAndStopT440SendTheCardWithZeroFields) {
    // An ISA card: the driver does nothing and the call still succeeds.
    EXPECT_EQ(VEXAStartT440(0), 1);
    EXPECT_EQ(VEXAStopT440(0), 1);
    auto starts = driver_->requests(IOCTL_KOVA_START_T440);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].offset, 0u);
    EXPECT_EQ(starts[0].value, 0);
    EXPECT_EQ(driver_->requests(IOCTL_KOVA_STOP_T440).size(), 1u);
}

TEST_F(VexaMemoryCalls, ZeroWindowIsOneRequest) {
    driver_->memory[4][0x8000] = 1;
    EXPECT_EQ(VEXAZeroWindow(4), 1);
    EXPECT_EQ(driver_->memory[4][0x8000], 0);
}

// What every call returns when its request fails: refused by the driver, or the driver gone.
TEST_F(VexaMemoryCalls, FailedRequestsGiveFixedResults) {
    for (bool gone : {false, true}) {
        if (gone) {
            driver_->alive = false;
        } else {
            for (uint32_t code :
                 {IOCTL_KOVA_READ_BYTE, IOCTL_KOVA_WRITE_BYTE, IOCTL_KOVA_READ_PORT,
                  IOCTL_KOVA_WRITE_PORT, IOCTL_KOVA_ZERO_WINDOW, IOCTL_KOVA_GET_CARDS,
                  IOCTL_KOVA_START_T440, IOCTL_KOVA_STOP_T440}) {
                driver_->refuse[code] = 21;
            }
        }
        driver_->memory[0][0] = 0x12;
        EXPECT_EQ(VEXAReadByte(0, 0), VEXA_READ_FAILED) << gone;
        EXPECT_EQ(VEXAWriteByte(0, 0, 1), 0) << gone;
        EXPECT_EQ(VEXAReadPortByte(0, 0), VEXA_READ_FAILED) << gone;
        EXPECT_EQ(VEXAWritePortByte(0, 0, 1), 0) << gone;
        EXPECT_EQ(VEXAZeroWindow(0), 0) << gone;
        EXPECT_EQ(VEXAGetCards(), VEXA_CARDS_REQUEST_FAILED) << gone;
        EXPECT_EQ(VEXAStartT440(0), 0) << gone;
        EXPECT_EQ(VEXAStopT440(0), 0) << gone;
        EXPECT_EQ(VEXAAlive(), 1) << gone;
    }
}

TEST_F(VexaMemoryCalls, WithoutSetupEveryAccessFails) {
    VEXACleanup();
    EXPECT_EQ(VEXAReadByte(0, 0), VEXA_READ_FAILED);
    EXPECT_EQ(VEXAWriteByte(0, 0, 1), 0);
    EXPECT_EQ(VEXAGetCards(), VEXA_CARDS_REQUEST_FAILED);
    EXPECT_TRUE(driver_->log.empty());
}

}  // namespace
}  // namespace kova::vexa::testing
