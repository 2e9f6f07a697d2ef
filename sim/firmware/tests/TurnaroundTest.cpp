// How long the line stands idle between a frame and its answer, in machine time: two cards on
// one line, their traffic seen through the line's capture. A station answers the moment the
// last character of a frame has come, so each answer leaves exactly when the line time of the
// frame before it has passed, whatever the rate.
#include <gtest/gtest.h>

#include <string>

#include "common/protocol/BscConfig.h"
#include "sim/capture/CaptureReader.h"
#include "sim/firmware/tests/FirmwareRig.h"
#include "tests/support/TempRoot.h"

using namespace kova;
using namespace kova::protocol;
using kova::sim::testing::FirmwareRig;
using kova::sim::testing::t380Machine;
using kova::sim::testing::testConfig;

namespace {

// Microseconds a transmission of `bytes` keeps the line busy at bps, rounded up.
uint64_t lineTimeUs(std::size_t bytes, uint32_t bps) {
    return (static_cast<uint64_t>(bytes) * 8 * 1000000 + bps - 1) / bps;
}

}  // namespace

TEST(SimFirmwareTurnaround, EachAnswerLeavesTheMomentTheFrameBeforeItHasArrived) {
    const uint32_t rates[] = {9600, 64000, 10000000};
    for (uint32_t bps : rates) {
        SCOPED_TRACE(bps);
        testsupport::TempRoot root;
        FirmwareRig rig(t380Machine(2, true, "clock_bps = " + std::to_string(bps) + "\n"));
        BscConfig config = testConfig(true);
        config.set(bscparam::kLineSpeedNumber, 0);  // both cards run on the line's clock
        rig.load("a", config);
        rig.load("b", config);
        ASSERT_TRUE(rig.machine().machine().startCapture("l1", root / "l1.pcap"));

        ASSERT_EQ(rig.write("a", {0xC1, 0xC2, 0xC3}, 0).returnCode(), 0);
        rig.run(2000);
        ASSERT_TRUE(rig.machine().machine().stopCapture("l1"));
        ASSERT_EQ(rig.read("b").data, (std::vector<uint8_t>{0xC1, 0xC2, 0xC3}));

        auto contents = sim::capture::readCapture(root / "l1.pcap");
        ASSERT_TRUE(contents) << contents.error().message;
        const std::vector<sim::capture::TimedRecord> &records = contents->records;
        ASSERT_EQ(records.size(), 5u);  // ENQ, ACK0, the text, ACK1, EOT
        for (std::size_t i = 1; i < records.size(); ++i) {
            SCOPED_TRACE(i);
            const sim::capture::TimedRecord &before = records[i - 1];
            EXPECT_NE(records[i].record.header.sender, before.record.header.sender);
            // No time on top of the line time, not even the rest of a started millisecond:
            // at 64000 bit/s and above a frame of a few characters is shorter than that.
            uint64_t arrived = before.timeUs + lineTimeUs(before.record.frame.size(), bps);
            EXPECT_EQ(records[i].timeUs, arrived);
        }
    }
}
