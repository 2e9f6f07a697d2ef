// Direct mode (KOVA_DIRECT=1): the per-process card table from kova.ini, window and port
// access on the hardware bus, and the mailbox reached through the window.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/DirectMode.h"
#include "lib/Trace.h"
#include "lib/include/vexa32mc.h"
#include "lib/tests/FakeBus.h"
#include "lib/tests/LibraryFixture.h"
#include "platform/Environment.h"

namespace kova::vexa::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Card 0: window 0xD0000, ports 0x360. Card 1: window 0xCA000 (segment 0xC800 + 0x2000),
// ports 0x280. Card 2 has a section but no window_segment.
constexpr const char *kIni =
    "[kova0]\nwindow_segment=0xD000\n"
    "[kova1]\nwindow_segment=0xC800\nwindow_offset=0x2000\nio_port=0x280\n"
    "[kova2]\nio_port=0x300\n";

class VexaDirectMode : public LibraryTest {
  protected:
    VexaDirectMode() : directMode_(platform::env::kDirect, "1") {
        writeKovaIni(kIni);
        reloadLibrary(
            {{}, [this] { return platform::Result<std::unique_ptr<hw::Bus>>(bus_.makeBus()); }});
    }

    ScopedEnv directMode_;
    FakeBus bus_;
};

TEST_F(VexaDirectMode, SetupAlwaysReturnsOneAndOpensNoDriver) {
    EXPECT_EQ(VEXASetup(), 1);
    EXPECT_EQ(VEXASetup(), 1);
    EXPECT_EQ(driver_->opens, 0);
}

TEST_F(VexaDirectMode, CardWithoutWindowSegmentCannotBeRegisteredOrPrepared) {
    EXPECT_EQ(VEXARegisterCard(2), VEXA_REGISTER_REFUSED);
    EXPECT_EQ(VEXAPrepareForLoading(2), VEXA_PREPARE_MAPPING_FAILED);
    EXPECT_EQ(VEXARegisterCard(9), VEXA_REGISTER_REFUSED);  // no section at all
    EXPECT_EQ(VEXAPrepareForLoading(9), VEXA_PREPARE_MAPPING_FAILED);
    EXPECT_EQ(VEXARegisterCard(16), 0);
    EXPECT_EQ(VEXAPrepareForLoading(16), 0);
}

TEST_F(VexaDirectMode, PreparingCardOneWritesZeroToPort0x283) {
    EXPECT_EQ(VEXAPrepareForLoading(1), VEXA_PREPARE_PREPARED);
    EXPECT_THAT(bus_.portWrites, ElementsAre(Pair(0x283, 0)));
    EXPECT_THAT(bus_.maps, ElementsAre(Pair(0xCA000u, 8192u)));
}

TEST_F(VexaDirectMode, RegistrationTableOfThisProcess) {
    EXPECT_EQ(VEXARegisterCard(0), 2);
    EXPECT_EQ(VEXARegisterCard(0), 1);
    EXPECT_EQ(VEXAPrepareForLoading(0), 1);
    EXPECT_EQ(VEXADeregisterCard(0), 1);
    EXPECT_EQ(VEXADeregisterCard(0), 2);
    EXPECT_EQ(VEXADeregisterCard(0), 0);
    EXPECT_EQ(VEXAPrepareForLoading(0), 2);
    EXPECT_EQ(VEXAPrepareForLoading(0), 0);
    EXPECT_EQ(VEXARegisterCard(0), 0);
    EXPECT_EQ(VEXALoadComplete(0), 2);
    EXPECT_EQ(VEXALoadComplete(0), 0);
    // Without a registration the window is gone again.
    EXPECT_EQ(VEXAReadByte(0, 0), VEXA_READ_FAILED);
}

TEST_F(VexaDirectMode, GetCardsBuildsTheWordFromThisProcess) {
    EXPECT_EQ(VEXAGetCards(), 0x00030000u);  // cards 0 and 1 have a window_segment
    ASSERT_EQ(VEXARegisterCard(1), 2);
    EXPECT_EQ(VEXAGetCards(), 0x00030002u);
}

TEST_F(VexaDirectMode, GetCardsIsZeroWithNoCardConfigured) {
    writeKovaIni("");
    reloadLibrary(
        {{}, [this] { return platform::Result<std::unique_ptr<hw::Bus>>(bus_.makeBus()); }});
    EXPECT_EQ(VEXAGetCards(), 0u);
}

TEST_F(VexaDirectMode, ByteAccessStaysInsideTheWindow) {
    ASSERT_EQ(VEXARegisterCard(0), 2);
    bus_.at(0xD0000 + 0x0123) = 0x42;
    bus_.at(0xD0000 + 0x1000) = 0x77;
    EXPECT_EQ(VEXAReadByte(0, 0x0123), 0x42);
    // 0xF000 is served in the page the card shows, at window offset 0x1000: never past the
    // window's end at window base + 0xF000.
    EXPECT_EQ(VEXAReadByte(0, 0xF000), 0x77);
    EXPECT_EQ(VEXAReadByte(0, 0x1F000), 0x77);  // reduced modulo 65536 first
    // A written byte is the low 8 bits of the value, and the result is the value written.
    EXPECT_EQ(VEXAWriteByte(0, 0x1FFF, 0x1FF), 0xFF);
    EXPECT_EQ(bus_.at(0xD1FFF), 0xFF);
    EXPECT_EQ(bus_.at(0xD2000), 0);
    // No access ever mapped more than the 8 KB window, and no page register was written.
    EXPECT_THAT(bus_.maps, ElementsAre(Pair(0xD0000u, 8192u)));
    EXPECT_TRUE(bus_.portWrites.empty());
}

TEST_F(VexaDirectMode, AccessToACardWithoutWindowFailsWithoutTouchingTheBus) {
    EXPECT_EQ(VEXAReadByte(0, 0x10), VEXA_READ_FAILED);
    EXPECT_EQ(VEXAWriteByte(0, 0x10, 5), 0);
    // Ports are known only once the card's settings were read.
    EXPECT_EQ(VEXAReadPortByte(0, 2), VEXA_READ_FAILED);
    EXPECT_EQ(VEXAWritePortByte(0, 2, 5), 0);
    EXPECT_EQ(bus_.opens, 0);
}

TEST_F(VexaDirectMode, PortsAreBasePlusOffsetInSixteenBits) {
    ASSERT_EQ(VEXARegisterCard(1), 2);
    bus_.ports[0x282] = 0x11;
    EXPECT_EQ(VEXAReadPortByte(1, 0x10002), 0x11);
    EXPECT_EQ(VEXAWritePortByte(1, 2, 0x107), 0x07);
    EXPECT_THAT(bus_.portWrites, ElementsAre(Pair(0x282, 0x07)));
    // Deregistered, the port base stays known.
    ASSERT_EQ(VEXADeregisterCard(1), 2);
    EXPECT_EQ(VEXAReadPortByte(1, 2), 0x07);
}

TEST_F(VexaDirectMode, ZeroWindowClearsTheWindowAndReturnsZero) {
    ASSERT_EQ(VEXARegisterCard(0), 2);
    bus_.at(0xD0000) = 1;
    bus_.at(0xD1FFF) = 1;
    bus_.at(0xD2000) = 1;
    EXPECT_EQ(VEXAZeroWindow(0), 0);
    EXPECT_EQ(bus_.at(0xD0000), 0);
    EXPECT_EQ(bus_.at(0xD1FFF), 0);
    EXPECT_EQ(bus_.at(0xD2000), 1);  // outside the window
}

TEST_F(VexaDirectMode, NoT440InDirectMode) {
    ASSERT_EQ(VEXARegisterCard(0), 2);
    EXPECT_EQ(VEXAStartT440(0), 0);
    EXPECT_EQ(VEXAStopT440(0), 0);
}

TEST_F(VexaDirectMode, UnmappableWindowRefusesTheRegistration) {
    bus_.failMaps = true;
    EXPECT_EQ(VEXARegisterCard(0), 0);
    EXPECT_EQ(VEXAPrepareForLoading(0), 3);
}

TEST_F(VexaDirectMode, SettingsAreReadAgainAtEachFirstRegistration) {
    ASSERT_EQ(VEXARegisterCard(0), 2);
    ASSERT_EQ(VEXADeregisterCard(0), 2);
    writeKovaIni("[kova0]\nwindow_segment=0xE000\n");
    ASSERT_EQ(VEXARegisterCard(0), 2);
    EXPECT_THAT(bus_.maps, ElementsAre(Pair(0xD0000u, 8192u), Pair(0xE0000u, 8192u)));
    // The available mask was scanned at load and stays.
    EXPECT_EQ(VEXAGetCards() >> 16, 0x0003u);
}

// The mailbox offsets are served at window offsets 0x1000, 0x1001 and 0x1010: the page the
// loader leaves selected (page 7) shows them there.
TEST_F(VexaDirectMode, MailboxExchangeThroughTheWindow) {
    ASSERT_EQ(VEXARegisterCard(0), 2);
    constexpr hw::PhysAddr flag = 0xD0000 + 0x1000;
    bus_.onWrite = [](FakeBus &bus, hw::PhysAddr address, uint8_t value) {
        if (address != flag || value != 1) {
            return;
        }
        std::lock_guard lock(bus.lock);
        // The firmware: return code 0, two bytes of reply, then the flag cleared.
        bus.at(flag + 2) = 2;
        bus.at(flag + 3) = 0;
        bus.at(flag + 4) = 0;
        bus.at(flag + 0x10) = 0xCA;
        bus.at(flag + 0x11) = 0xFE;
        bus.at(flag) = 0;
    };
    auto block = commandBlock(0x12, 4000, 0x33);
    EXPECT_EQ(VEXAControl(block.data(), 0), 0);
    EXPECT_EQ(block[VEXA_BLOCK_LENGTH], 2);
    EXPECT_EQ(block[15], 0xCA);
    EXPECT_EQ(block[16], 0xFE);
    // The whole block went to 0x1001..0x1FB0 in the window; nothing beyond the window.
    EXPECT_EQ(bus_.at(0xD0000 + 0x1001), 0x12);
    EXPECT_EQ(bus_.at(0xD0000 + 0x1FAF), 0x33);
    EXPECT_EQ(bus_.at(0xD2000), 0);
}

TEST_F(VexaDirectMode, MailboxOfAnUnregisteredCardGivesTen) {
    auto block = commandBlock(0x06, 0);
    EXPECT_EQ(VEXAControl(block.data(), 0), VEXA_RC_TIMEOUT);
}

TEST(VexaDirectModeWindow, OffsetsReduceModulo65536ThenModuloTheWindow) {
    struct Case {
        uint32_t offset, window;
    };
    for (Case c : {Case{0x0000, 0x0000}, Case{0x1FFF, 0x1FFF}, Case{0x2000, 0x0000},
                   Case{0xF000, 0x1000}, Case{0xF010, 0x1010}, Case{0xFFFF, 0x1FFF},
                   Case{0x10005, 0x0005}, Case{0xFFFFFFFF, 0x1FFF}}) {
        EXPECT_EQ(DirectMode::windowOffset(c.offset), c.window) << std::hex << c.offset;
    }
}

}  // namespace
}  // namespace kova::vexa::testing
