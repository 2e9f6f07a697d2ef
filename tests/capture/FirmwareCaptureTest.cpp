// Two cards running the BSC firmware in virtual time with their line captured: the capture
// as an analyser (tshark with the project's dissector) and as the project's own decoder read
// it.
#include <gtest/gtest.h>

#include <map>

#include "common/protocol/CommandBlock.h"
#include "common/protocol/Commands.h"
#include "sim/bsc/FrameDecoder.h"
#include "sim/capture/CaptureReader.h"
#include "sim/firmware/tests/FirmwareRig.h"
#include "tests/capture/BscTshark.h"
#include "tests/support/TempRoot.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
using sim::testing::FirmwareRig;
using sim::testing::t380Machine;
using sim::testing::testConfig;
using testsupport::tsharkFields;

// A transparent text with the line's own DLE and ETX in it.
const std::vector<uint8_t> kText = {0xD2, 0xD6, 0xE5, 0xC1, 0x10, 0x03, 0x00, 0xFF, 0x40};

std::string rigMachine(const fs::path &capture, const std::string &extra = {}) {
    return t380Machine(2, true, "capture = " + capture.string() + "\n" + extra);
}

// The frame kind of each record as the project's decoder reads it again.
std::vector<std::string> decodedKinds(const fs::path &file, std::vector<uint8_t> *text) {
    auto contents = sim::capture::readCapture(file);
    EXPECT_TRUE(contents) << (contents ? "" : contents.error().message);
    std::vector<std::string> kinds;
    if (!contents) {
        return kinds;
    }
    EXPECT_FALSE(contents->truncated);
    for (const sim::capture::TimedRecord &r : contents->records) {
        bsc::FrameDecoder decoder(r.record.header.code == sim::capture::kCodeAscii
                                      ? bsc::CodeSet::Ascii
                                      : bsc::CodeSet::Ebcdic);
        auto frames = decoder.push(r.record.frame);
        if (frames.size() != 1) {
            kinds.push_back("none");
            continue;
        }
        kinds.emplace_back(bsc::frameKindName(frames[0].kind));
        if (frames[0].kind == bsc::FrameKind::Text && text != nullptr) {
            *text = frames[0].text;
        }
    }
    return kinds;
}

TEST(FirmwareCapture, AnExchangeDecodesFrameByFrameWithEveryBlockCheckGood) {
    testsupport::TempRoot root;
    const fs::path file = root / "l1.pcap";
    {
        FirmwareRig rig(rigMachine(file));
        rig.load("a", testConfig(true));
        rig.load("b", testConfig(true));
        rig.run(1000);
        ASSERT_EQ(rig.write("a", kText, protocol::bscflags::kTransparent).returnCode(), 0);
        rig.run(5000);
        EXPECT_EQ(rig.read("b").data, kText);
    }  // the machine ends: the capture is closed

    auto tshark =
        tsharkFields(file, {"bsc.sender", "bsc.type", "bsc.bcc_ok", "bsc.text", "bsc.text.ebcdic",
                            "bsc.transparent", "bsc.end", "bsc.errors"});
    ASSERT_EQ(tshark.exitCode, 0) << tshark.err;
    using Row = std::vector<std::string>;
    const std::vector<Row> expected = {
        {"0", "ENQ", "", "", "", "", "", "0x00"},
        {"1", "ACK0", "", "", "", "", "", "0x00"},
        {"0", "TEXT", "1", "d2d6e5c1100300ff40", "KOVA.... ", "1", "ETX", "0x00"},
        {"1", "ACK1", "", "", "", "", "", "0x00"},
        {"0", "EOT", "", "", "", "", "", "0x00"},
    };
    EXPECT_EQ(tshark.rows, expected);

    // The project's decoder reads the same frames back from the file.
    std::vector<uint8_t> text;
    EXPECT_EQ(decodedKinds(file, &text),
              (std::vector<std::string>{"ENQ", "ACK0", "TEXT", "ACK1", "EOT"}));
    EXPECT_EQ(text, kText);
}

TEST(FirmwareCapture, ANoisyLineShowsTheBadBlockChecksAndTheNaksAfterThem) {
    testsupport::TempRoot root;
    const fs::path file = root / "l1.pcap";
    {
        protocol::BscConfig config = testConfig(true);
        config.set(protocol::bscparam::kMaxRetransmissions, 50);
        FirmwareRig rig(rigMachine(file, "error_rate = 0.002\n"));
        rig.load("a", config);
        rig.load("b", config);
        rig.run(1000);
        for (int i = 0; i < 12; ++i) {
            std::vector<uint8_t> text(60);
            for (size_t j = 0; j < text.size(); ++j) {
                text[j] = static_cast<uint8_t>(i * 7 + j);
            }
            ASSERT_EQ(rig.write("a", text, protocol::bscflags::kTransparent).returnCode(), 0);
        }
        rig.run(120000);
    }

    auto tshark = tsharkFields(file, {"bsc.sender", "bsc.type", "bsc.bcc_ok", "bsc.errors.damaged",
                                      "bsc.errors.rejected"});
    ASSERT_EQ(tshark.exitCode, 0) << tshark.err;
    const auto &rows = tshark.rows;
    std::size_t bad = 0, nakAfterBad = 0, good = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(rows[i].size(), 5u);
        if (rows[i][1] != "TEXT" || rows[i][2].empty()) {
            continue;
        }
        if (rows[i][2] == "1") {
            ++good;
            EXPECT_EQ(rows[i][4], "0");  // kovasim's decoder accepted it too
            continue;
        }
        // A bad block check: damaged by the line, rejected by the receiver, and answered by
        // the receiver with a NAK unless the line damaged that answer as well.
        ++bad;
        EXPECT_EQ(rows[i][3], "1");
        EXPECT_EQ(rows[i][4], "1");
        std::size_t next = i + 1;
        while (next < rows.size() && rows[next][0] != "1") {
            ++next;
        }
        ASSERT_LT(next, rows.size());
        if (rows[next][3] == "0") {
            EXPECT_EQ(rows[next][1], "NAK");
            ++nakAfterBad;
        }
    }
    EXPECT_GT(bad, 0u);
    EXPECT_GT(nakAfterBad, 0u);
    EXPECT_GE(good, 12u);

    // The display filters pick the same records.
    auto badOnly = tsharkFields(file, {"bsc.type"}, "bsc.bcc_ok == 0");
    ASSERT_EQ(badOnly.exitCode, 0) << badOnly.err;
    EXPECT_EQ(badOnly.rows.size(), bad);
    auto naks = tsharkFields(file, {"bsc.sender"}, "bsc.type == \"NAK\"");
    ASSERT_EQ(naks.exitCode, 0) << naks.err;
    EXPECT_GE(naks.rows.size(), nakAfterBad);
    for (const auto &row : naks.rows) {
        EXPECT_EQ(row, std::vector<std::string>{"1"});
    }
}

}  // namespace
}  // namespace kova
