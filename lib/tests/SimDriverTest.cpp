// The library on the real driver core and a simulated card inside the test process: the
// driver's paging, the firmware's answers through the mailbox, and direct mode on the same
// card model.

#include <gtest/gtest.h>

#include <string>

#include "common/protocol/Commands.h"
#include "lib/include/vexa32mc.h"
#include "lib/tests/LibraryFixture.h"
#include "lib/tests/SimRig.h"
#include "platform/Environment.h"

namespace kova::vexa::testing {
namespace {

using namespace protocol;

class VexaOnSimDriver : public LibraryTest {
  protected:
    VexaOnSimDriver() {
        reloadLibrary({rig_.driverOpener(), {}});
        EXPECT_EQ(VEXASetup(), 1);
    }
    // The library lets go of the driver before the rig goes away.
    ~VexaOnSimDriver() override { reloadLibrary(); }
    SimRig rig_;
};

TEST_F(VexaOnSimDriver, ReadByteOfTheMailboxGoesThroughPageSeven) {
    ASSERT_EQ(VEXARegisterCard(0), 2);
    rig_.card().memory().write(0xF000, 0x3C);
    rig_.card().memory().write(0x0010, 0x4D);
    EXPECT_EQ(VEXAReadByte(0, 0x0010), 0x4D);
    EXPECT_EQ(rig_.card().page(), 0u);
    EXPECT_EQ(VEXAReadByte(0, 0xF000), 0x3C);
    EXPECT_EQ(rig_.card().page(), 7u);
    EXPECT_NE(VEXAWriteByte(0, 0x2001, 0x1FF), 0);
    EXPECT_EQ(rig_.card().memory().read(0x2001), 0xFF);
    EXPECT_EQ(rig_.card().page(), 1u);
}

TEST_F(VexaOnSimDriver, PortOffsetIsReducedBeforeTheDriverSeesIt) {
    ASSERT_EQ(VEXARegisterCard(0), 2);
    ASSERT_NE(VEXAWritePortByte(0, 0x10002, 5), 0);
    EXPECT_EQ(rig_.card().page(), 5u);
}

TEST_F(VexaOnSimDriver, CardsWordAndT440CallsOnAnIsaCard) {
    EXPECT_EQ(VEXAGetCards(), 0x00010000u);
    ASSERT_EQ(VEXARegisterCard(0), 2);
    EXPECT_EQ(VEXAGetCards(), 0x00010001u);
    EXPECT_EQ(VEXAStartT440(0), 1);
    EXPECT_EQ(VEXAStopT440(0), 1);
}

TEST_F(VexaOnSimDriver, ExchangeWithTheFirmware) {
    rig_.startFirmware();
    ASSERT_EQ(VEXARegisterCard(0), 2);
    std::vector<uint8_t> block(VEXA_BLOCK_MAX_SIZE, 0);
    block[VEXA_BLOCK_COMMAND] = command::kReadCodeVersion;
    EXPECT_EQ(VEXAControl(block.data(), 0), 0);
    const uint16_t length = static_cast<uint16_t>(block[1] | (block[2] << 8));
    ASSERT_GT(length, 0u);
    std::string version(block.begin() + VEXA_BLOCK_DATA, block.begin() + VEXA_BLOCK_DATA + length);
    EXPECT_NE(version.find("BSC"), std::string::npos) << version;
    EXPECT_EQ(rig_.card().memory().read(0xF000), 0);
}

TEST_F(VexaOnSimDriver, HaltedProcessorGivesTenAfterTheTimeout) {
    writeKovaIni("[VEXA]\nKOVA_timeout_in_seconds=2\n");
    reloadLibrary({rig_.driverOpener(), {}});
    ASSERT_EQ(VEXASetup(), 1);
    ASSERT_EQ(VEXARegisterCard(0), 2);
    rig_.beforeRequest = [this] { rig_.machine().clock().advance(50); };
    std::vector<uint8_t> block(VEXA_BLOCK_MAX_SIZE, 0);
    block[VEXA_BLOCK_COMMAND] = command::kLinkStatus;
    const uint32_t t0 = rig_.machine().clock().tickCount();
    EXPECT_EQ(VEXAControl(block.data(), 0), VEXA_RC_TIMEOUT);
    const uint32_t waited = rig_.machine().clock().tickCount() - t0;
    EXPECT_GT(waited, 2000u);
    EXPECT_LE(waited, 2200u);
    EXPECT_EQ(rig_.card().memory().read(0xF000), 1);  // the flag stays raised
}

class VexaDirectOnSim : public LibraryTest {
  protected:
    VexaDirectOnSim() : direct_(platform::env::kDirect, "1") {
        writeKovaIni("[kova0]\nwindow_segment=0xD000\nio_port=0x360\n");
        reloadLibrary({{}, rig_.busOpener()});
    }
    // The library's bus client goes before the machine.
    ~VexaDirectOnSim() override { reloadLibrary(); }
    ScopedEnv direct_;
    SimRig rig_;
};

// The loader leaves page 7 selected after starting the firmware; direct mode then reaches
// the mailbox at the window offsets that page shows it at.
TEST_F(VexaDirectOnSim, ExchangeWithTheFirmwareThroughTheWindow) {
    rig_.startFirmware();
    ASSERT_EQ(VEXARegisterCard(0), 2);
    rig_.card().memory().write(0xF123, 0x6E);
    EXPECT_EQ(VEXAReadByte(0, 0xF123), 0x6E);
    std::vector<uint8_t> block(VEXA_BLOCK_MAX_SIZE, 0);
    block[VEXA_BLOCK_COMMAND] = command::kReadCodeVersion;
    EXPECT_EQ(VEXAControl(block.data(), 0), 0);
    EXPECT_GT(block[1] | (block[2] << 8), 0);
    EXPECT_EQ(rig_.card().page(), 7u);  // direct mode never pages by itself
}

TEST_F(VexaDirectOnSim, PreparedCardIsPagedByTheToolItself) {
    ASSERT_EQ(VEXAPrepareForLoading(0), 2);
    // The loader's way: select a page through the page register, then window offsets.
    ASSERT_EQ(VEXAWritePortByte(0, 2, 3), 3);
    ASSERT_EQ(VEXAWriteByte(0, 0x0010, 0xA5), 0xA5);
    EXPECT_EQ(rig_.card().memory().read(3 * 8192 + 0x10), 0xA5);
    EXPECT_EQ(VEXAZeroWindow(0), 0);
    EXPECT_EQ(rig_.card().memory().read(3 * 8192 + 0x10), 0);
    EXPECT_EQ(VEXALoadComplete(0), 2);
}

}  // namespace
}  // namespace kova::vexa::testing
