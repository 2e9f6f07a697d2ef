/*
 * Checks that capture start and stop requests survive encoding and decoding, and that
 * decodeCapture refuses requests that break the format's rules.
 */
#include <gtest/gtest.h>

#include "hw/SimWire.h"

using namespace kova::hw::simwire;

TEST(HwSimWireCapture, StartAndStopRoundTrip) {
    auto start = decodeCapture(encodeCapture({CaptureArgs::kStart, "isa", "/tmp/isa.pcap"}));
    ASSERT_TRUE(start);
    EXPECT_EQ(start->action, CaptureArgs::kStart);
    EXPECT_EQ(start->line, "isa");
    EXPECT_EQ(start->file, "/tmp/isa.pcap");
    auto stop = decodeCapture(encodeCapture({CaptureArgs::kStop, "pci", ""}));
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->action, CaptureArgs::kStop);
    EXPECT_EQ(stop->line, "pci");
    // A stop carries no file name, while a start must carry an absolute one.
    EXPECT_TRUE(stop->file.empty());
}

TEST(HwSimWireCapture, MalformedRequestsAreRefused) {
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    // The encoder builds even invalid requests, so the refusal is the decoder's work. The last
    // case is written by hand: it announces a name of 9 characters but only 3 follow.
    const Case cases[] = {
        {"empty", {}},
        {"no line name", encodeCapture({CaptureArgs::kStop, "", ""})},
        {"start without a file", encodeCapture({CaptureArgs::kStart, "isa", ""})},
        {"start with a relative file", encodeCapture({CaptureArgs::kStart, "isa", "isa.pcap"})},
        {"stop with a file", encodeCapture({CaptureArgs::kStop, "isa", "/x"})},
        {"unknown action", encodeCapture({3, "isa", "/x"})},
        {"name longer than the request", {CaptureArgs::kStop, 9, 'i', 's', 'a'}},
    };
    for (const Case &c : cases) {
        // The case's text is printed on failure, since the loop alone would not show which request
        // was accepted.
        EXPECT_FALSE(decodeCapture(c.bytes)) << c.what;
    }
}
