// Transmissions of several ITB blocks over a noisy line: each block reaches the receiving
// station exactly once, however a transmission is broken off and repeated.
#include <gtest/gtest.h>

#include "common/protocol/ReturnCodes.h"
#include "sim/firmware/tests/FirmwareRig.h"

using namespace kova;
using namespace kova::protocol;
using kova::sim::testing::FirmwareRig;
using kova::sim::testing::Reply;
using kova::sim::testing::t380Machine;
using kova::sim::testing::testConfig;

TEST(SimFirmwareItb, BrokenOffTransmissionsAreNotDeliveredTwice) {
    // At this error rate some transmissions lose the start of a later block, so the receiver
    // has taken the first ITB block when the sender finds no answer, asks with ENQ, and sends
    // the whole transmission again.
    struct Case {
        const char *errorRate;
    };
    const Case cases[] = {{"0.005"}, {"0.007"}, {"0.01"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.errorRate);
        BscConfig config = testConfig(true);
        config.set(bscparam::kMaxRetransmissions, 50);
        FirmwareRig rig(t380Machine(2, true, std::string("error_rate = ") + c.errorRate + "\n"));
        rig.load("a", config);
        rig.load("b", config);
        std::vector<std::vector<uint8_t>> sent;
        for (uint8_t m = 0; m < 5; ++m) {
            for (uint8_t block = 0; block < 3; ++block) {
                std::vector<uint8_t> text = {uint8_t(0xC1 + block), uint8_t(0xC1 + m), 0xC9};
                uint8_t flags = block < 2 ? bscflags::kItb : 0;
                ASSERT_EQ(rig.write("a", text, flags).returnCode(), 0);
                sent.push_back(text);
            }
        }
        rig.run(200000);
        std::vector<std::vector<uint8_t>> got;
        for (;;) {
            Reply r = rig.read("b");
            if (r.returnCode() != 0) {
                break;
            }
            got.push_back(r.data);
        }
        EXPECT_EQ(got, sent);
        EXPECT_EQ(rig.bscErrors("a").counters[bscerr::kTransmitRetriesExceeded], 0);
    }
}
