// The dissector against the project's frame encoder: every frame kind, both codes, both block
// checks, damaged blocks, and the code preference, as tshark prints them.
#include <gtest/gtest.h>

#include "sim/bsc/FrameEncoder.h"
#include "sim/capture/CaptureFile.h"
#include "sim/capture/CaptureRecord.h"
#include "sim/capture/FrameCutter.h"
#include "tests/capture/BscTshark.h"
#include "tests/support/TempRoot.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
using bsc::CodeSet;
using bsc::FrameKind;
using Bytes = std::vector<uint8_t>;
using Row = std::vector<std::string>;

// Writes each transmission as kovasim does: cut into frames, one record each.
void writeCapture(const fs::path &file, const std::vector<Bytes> &transmissions) {
    // The capture object is local, so it is gone before the caller starts tshark on the file. If
    // creation fails, ASSERT_TRUE leaves only this helper and the calling test goes on.
    auto capture = sim::capture::CaptureFile::create(file);
    ASSERT_TRUE(capture) << capture.error().message;
    uint64_t timeUs = 0;
    for (const Bytes &bytes : transmissions) {
        sim::capture::CutTransmission cut = sim::capture::cutFrames(bytes);
        sim::capture::RecordHeader header;
        // The header is made once for a transmission, so all frames cut from it carry the same
        // code, or kCodeNone when the cutter found none.
        header.code = !cut.code                     ? sim::capture::kCodeNone
                      : *cut.code == CodeSet::Ascii ? sim::capture::kCodeAscii
                                                    : sim::capture::kCodeEbcdic;
        for (const auto &piece : cut.pieces) {
            // Time advances before each write, so records are 1 ms apart and never share a time,
            // across transmissions too.
            timeUs += 1000;
            (*capture)->write(timeUs,
                              sim::capture::encodeRecord(
                                  header, std::span(bytes).subspan(piece.offset, piece.length)));
        }
    }
}

// Works on its own copy, so the undamaged frame can be used again. A position past the end throws
// from at() instead of damaging other memory.
Bytes flipped(Bytes bytes, std::size_t at) {
    bytes.at(at) ^= 0x04;
    return bytes;
}

// The order here is the column order of every expected row. The comparison loop relies on it:
// column 3 is bsc.bcc_ok and column 4 is bsc.text.
const std::vector<std::string> kFields = {"bsc.code",        "bsc.type",     "bsc.bcc_kind",
                                          "bsc.bcc_ok",      "bsc.text",     "bsc.end",
                                          "bsc.transparent", "bsc.after_itb"};

// Each code contributes 14 transmissions and 15 rows, since the last transmission holds two
// blocks. tshark must therefore print 30 rows, in the order in which the cases were added.
TEST(BscDissector, EveryFrameKindAndBlockFormInBothCodes) {
    testsupport::TempRoot root;
    struct Case {
        Bytes bytes;
        std::vector<Row> rows;  // one a frame of the transmission
    };
    std::vector<Case> cases;
    for (CodeSet code : {CodeSet::Ebcdic, CodeSet::Ascii}) {
        const std::string name(bsc::codeSetName(code));
        const bsc::FrameEncoder encoder(code,
                                        {.leadingPads = 1, .additionalSyns = 1, .trailingPads = 2});
        for (auto [kind, type] :
             std::vector<std::pair<FrameKind, std::string>>{{FrameKind::Enq, "ENQ"},
                                                            {FrameKind::Eot, "EOT"},
                                                            {FrameKind::Nak, "NAK"},
                                                            {FrameKind::Ack0, "ACK0"},
                                                            {FrameKind::Ack1, "ACK1"},
                                                            {FrameKind::Wack, "WACK"},
                                                            {FrameKind::Rvi, "RVI"},
                                                            {FrameKind::Ttd, "TTD"},
                                                            {FrameKind::Disc, "DISC"}}) {
            // A control frame has no block check and no text, so only code and type are filled and
            // the other six columns must be empty.
            cases.push_back({encoder.control(kind), {{name, type, "", "", "", "", "", ""}}});
        }
        const bool ascii = code == CodeSet::Ascii;
        const Bytes hello =
            ascii ? Bytes{'H', 'E', 'L', 'L', 'O'} : Bytes{0xC8, 0xC5, 0xD3, 0xD3, 0xD6};
        const std::string helloHex = ascii ? "48454c4c4f" : "c8c5d3d3d6";
        // The code decides the check of normal text only: the transparent blocks below expect
        // CRC-16 in ASCII as well.
        const std::string normalCheck = ascii ? "LRC" : "CRC-16";
        const Bytes normal = *encoder.text(bsc::TextBlock{hello}, bsc::TextEnd::Etb);
        cases.push_back({normal, {{name, "TEXT", normalCheck, "1", helloHex, "ETB", "0", ""}}});
        // The damaged copy: a text bit flipped (PAD, three SYNs, STX, then the text).
        cases.push_back(
            {flipped(normal, 6), {{name, "TEXT", normalCheck, "0", "", "ETB", "0", ""}}});
        // The data contains DLE (0x10) and ETX (0x03), which would end the block if they were
        // taken for control characters. The expected hex has each DLE once, although the line
        // carries it doubled.
        const Bytes binary = {0x10, 0x03, 0x00, 0xFF, 0x10};
        const Bytes transparent = *encoder.text(bsc::TextBlock{binary, true}, bsc::TextEnd::Etx);
        cases.push_back(
            {transparent, {{name, "TEXT", "CRC-16", "1", "100300ff10", "ETX", "1", ""}}});
        // Byte 9 is the 0x00 of the data: PAD, three SYNs, DLE and STX take 0 to 5, the doubled
        // DLE 6 and 7, and 0x03 is byte 8. It becomes 0x04, which is not a DLE, so the framing
        // holds and only the check fails.
        cases.push_back(
            {flipped(transparent, 9), {{name, "TEXT", "CRC-16", "0", "", "ETX", "1", ""}}});
        const Bytes heading = ascii ? Bytes{'H', 'D'} : Bytes{0xC8, 0xC4};
        // One transmission with two blocks: a normal one with a heading, closed by ITB, then a
        // transparent one closed by ETX. The heading must not appear in bsc.text, and
        // bsc.after_itb is set for the second block alone. In ASCII the check changes from LRC to
        // CRC-16 between them.
        const bsc::TextBlock blocks[] = {{hello, false, heading}, {binary, true}};
        cases.push_back({*encoder.text(blocks, bsc::TextEnd::Etx),
                         {{name, "TEXT", normalCheck, "1", helloHex, "ITB", "0", ""},
                          {name, "TEXT", "CRC-16", "1", "100300ff10", "ETX", "1", "1"}}});
    }
    // A damaged block's text is the damaged text: it is compared by its block check only.
    std::vector<Bytes> transmissions;
    std::vector<Row> expected;
    for (const Case &c : cases) {
        transmissions.push_back(c.bytes);
        expected.insert(expected.end(), c.rows.begin(), c.rows.end());
    }
    const fs::path file = root / "kinds.pcap";
    writeCapture(file, transmissions);
    auto got = testsupport::tsharkFields(file, kFields);
    ASSERT_EQ(got.exitCode, 0) << got.err;
    // Must be fatal, because the loop below indexes got.rows by the expected count.
    ASSERT_EQ(got.rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        Row row = got.rows[i];
        // The damaged text must be present but its value is not compared: it is blanked here to
        // match the empty column of the expected row.
        if (expected[i][3] == "0") {
            EXPECT_NE(row[4], "");
            row[4] = "";
        }
        EXPECT_EQ(row, expected[i]);
    }
}

TEST(BscDissector, AddressesTextInBothCodesAndTheCodePreference) {
    testsupport::TempRoot root;
    const bsc::FrameEncoder ebcdic(CodeSet::Ebcdic);
    const Bytes poll = *ebcdic.enq(Bytes{0xC1, 0xC1, 0x7F, 0x7F});  // "AA" and two quotes
    const Bytes text =
        *ebcdic.text(bsc::TextBlock{Bytes{0xD2, 0xD6, 0xE5, 0xC1, 0x40, 0x81}}, bsc::TextEnd::Etx);
    // None of these bytes is a SYN in either code (0x16 in ASCII, 0x32 in EBCDIC), yet the record
    // must still give a row, of type UNKNOWN.
    const Bytes noise = {0x12, 0x34, 0x56};
    const fs::path file = root / "mixed.pcap";
    writeCapture(file, {poll, text, noise});

    auto got = testsupport::tsharkFields(
        file, {"bsc.code", "bsc.type", "bsc.address.ebcdic", "bsc.text.ebcdic", "bsc.text.ascii"});
    ASSERT_EQ(got.exitCode, 0) << got.err;
    // The same text bytes are shown both ways. In ASCII only 0x40 is printable, as "@", and the
    // other five become dots.
    EXPECT_EQ(got.rows, (std::vector<Row>{{"EBCDIC", "ENQ", "AA\"\"", "", ""},
                                          {"EBCDIC", "TEXT", "", "KOVA a", "....@."},
                                          {"EBCDIC", "UNKNOWN", "", "", ""}}));

    // Read as ASCII by preference, the EBCDIC frames lose their sync.
    const fs::path again = root / "again.pcap";
    // Only the preference differs from the first run, where this same poll was read as an EBCDIC
    // ENQ. The empty braces in the call below stand for no display filter.
    writeCapture(again, {poll});
    auto forced =
        testsupport::tsharkFields(again, {"bsc.code", "bsc.type"}, {}, {"bsc.code:ASCII"});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(forced.rows, (std::vector<Row>{{"ASCII", "UNKNOWN"}}));
}

}  // namespace
}  // namespace kova
