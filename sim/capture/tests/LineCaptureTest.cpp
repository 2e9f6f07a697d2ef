// A line with a capture on it: what crossed is read back from the file with the project's own
// reader and frame decoder.
#include <gtest/gtest.h>

#include <filesystem>

#include "sim/bsc/FrameDecoder.h"
#include "sim/bsc/FrameEncoder.h"
#include "sim/capture/CaptureReader.h"
#include "sim/capture/LineCapture.h"
#include "sim/line/LineNetwork.h"
#include "tests/support/TempRoot.h"

namespace kova::sim::capture {
namespace {

namespace fs = std::filesystem;
using bsc::CodeSet;
using bsc::FrameKind;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kBps = 8000;  // one byte a millisecond

// The tests find the line and its ports by the names given here. In the records, a is sender 0 and
// b is sender 1.
LineConfig lineOf(double errorRate) {
    LineConfig config;
    config.name = "l1";
    config.ends = {"a", "b"};
    config.clockBps = kBps;
    config.errorRate = errorRate;
    return config;
}

// Two stations on one line, both attached with DTR up, and a capture tapping what crosses between
// them. The ports are plain pointers obtained from network, so they are for use only while the
// pair lives.
struct CapturedPair {
    explicit CapturedPair(const fs::path &file, double errorRate = 0.0)
        : network({lineOf(errorRate)}) {
        a = network.port("a");
        b = network.port("b");
        for (line::LinePort *p : {a, b}) {
            p->attach();
            p->setDtr(true);
        }
        auto opened = CaptureFile::create(file);
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // create is noted here and the line is left without a tap.
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
        if (opened) {
            network.find("l1")->setTap(std::make_shared<LineCapture>(std::move(*opened)));
        }
    }
    // The pair keeps no pointer to the capture, so clearing the line's tap lets it go and closes
    // the file. Tests do this before they read the finished file.
    void stop() { network.find("l1")->setTap(nullptr); }

    line::LineNetwork network;
    line::LinePort *a = nullptr;
    line::LinePort *b = nullptr;
};

// An unreadable file fails the test and gives an empty list, so a caller that indexes the records
// has to assert their number first. A file that ends inside a record fails the test too.
std::vector<TimedRecord> readAll(const fs::path &file) {
    auto contents = readCapture(file);
    EXPECT_TRUE(contents) << (contents ? "" : contents.error().message);
    if (!contents) {
        return {};
    }
    EXPECT_FALSE(contents->truncated);
    return contents->records;
}

// The frame a record holds, decoded again by the station's decoder in the record's code.
std::optional<bsc::Frame> frameOf(const Record &record) {
    if (record.header.code == kCodeNone) {
        return std::nullopt;
    }
    bsc::FrameDecoder decoder(record.header.code == kCodeAscii ? CodeSet::Ascii : CodeSet::Ebcdic);
    // The decoder is new for each record, so nothing carries over from the record before: the
    // bytes must give exactly one frame by themselves.
    auto frames = decoder.push(record.frame);
    EXPECT_EQ(frames.size(), 1u);
    return frames.empty() ? std::nullopt : std::optional(frames.front());
}

TEST(LineCapture, AnExchangeReadsBackFrameByFrame) {
    testsupport::TempRoot root;
    const fs::path file = root / "l1.pcap";
    CapturedPair pair(file);
    bsc::FrameEncoder encoder(CodeSet::Ebcdic);
    const Bytes text = {0xC8, 0xC5, 0xD3, 0xD3, 0xD6, 0x10, 0x03};  // with a DLE and an ETX
    const Bytes block = *encoder.text(bsc::TextBlock{text, true}, bsc::TextEnd::Etx);
    struct Sent {
        line::LinePort *from;
        Bytes bytes;
        uint64_t atUs;
    };
    // At one byte a millisecond, the 20 ms between the control sequences are room for 20 bytes,
    // and the text block has 60 ms.
    const std::vector<Sent> sent = {
        {pair.a, encoder.control(FrameKind::Enq), 100000},
        {pair.b, encoder.control(FrameKind::Ack0), 120000},
        {pair.a, block, 140000},
        {pair.b, encoder.control(FrameKind::Ack1), 200000},
        {pair.a, encoder.control(FrameKind::Eot), 220000},
    };
    for (const Sent &s : sent) {
        s.from->transmit(s.atUs, s.bytes, kBps);
    }
    pair.stop();

    const std::vector<TimedRecord> records = readAll(file);
    ASSERT_EQ(records.size(), sent.size());
    const FrameKind kinds[] = {FrameKind::Enq, FrameKind::Ack0, FrameKind::Text, FrameKind::Ack1,
                               FrameKind::Eot};
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        const Record &r = records[i].record;
        // Each transmission holds one frame, whose piece starts at offset 0, so the record's time
        // is the start of the transmission with nothing added.
        EXPECT_EQ(records[i].timeUs, sent[i].atUs);
        EXPECT_EQ(r.frame, sent[i].bytes);  // exactly as it crossed, PADs and stuffing included
        EXPECT_EQ(r.header.sender, sent[i].from == pair.a ? 0 : 1);
        EXPECT_EQ(r.header.code, kCodeEbcdic);
        EXPECT_EQ(r.header.errors, 0);
        EXPECT_EQ(r.header.bitsPerSecond, kBps);
        // All four signals are on because both ends are attached with DTR up and the line is not
        // cut.
        EXPECT_EQ(r.header.signals, kSignalSenderDtr | kSignalSenderCts | kSignalSenderCarrier |
                                        kSignalReceiverListens);
        auto frame = frameOf(r);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->kind, kinds[i]);
        EXPECT_TRUE(frame->good());
    }
    // Equal text shows that the ETX inside it did not end the block and that the stuffing was
    // taken out again.
    EXPECT_EQ(frameOf(records[2].record)->text, text);
}

TEST(LineCapture, FramesOfOneTransmissionAreTimedByTheirPlaceInIt) {
    testsupport::TempRoot root;
    const fs::path file = root / "l1.pcap";
    CapturedPair pair(file);
    bsc::FrameEncoder encoder(CodeSet::Ascii);
    const Bytes one = {'A', 'B'}, two = {'C'};
    const bsc::TextBlock blocks[] = {{one}, {two}};
    const Bytes sent = *encoder.text(blocks, bsc::TextEnd::Etx);
    pair.a->transmit(50000, sent, kBps);
    pair.stop();

    const std::vector<TimedRecord> records = readAll(file);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].timeUs, 50000u);
    // PAD SYN SYN STX A B ITB LRC: the second block's first bit leaves 8 byte times later.
    EXPECT_EQ(records[1].timeUs, 50000u + 8 * 1000);
    // Put together, the two records must give back the transmission, with nothing lost or doubled
    // where it was cut.
    Bytes joined = records[0].record.frame;
    joined.insert(joined.end(), records[1].record.frame.begin(), records[1].record.frame.end());
    EXPECT_EQ(joined, sent);
    // The code is found once for the whole transmission, so both records carry it.
    for (const TimedRecord &r : records) {
        EXPECT_EQ(r.record.header.code, kCodeAscii);
    }
}

TEST(LineCapture, DamageLossAndSilenceAreMarked) {
    testsupport::TempRoot root;
    bsc::FrameEncoder encoder(CodeSet::Ebcdic);
    const Bytes block = *encoder.text(bsc::TextBlock{Bytes(200, 0xC1)}, bsc::TextEnd::Etx);

    // A noisy line damages the block; the receiving station's decoder rejects what arrives.
    {
        const fs::path file = root / "noisy.pcap";
        CapturedPair pair(file, 0.001);
        // Ten blocks of more than 1600 bits each give the noise enough to strike. Which blocks it
        // hits is not fixed here, so the loop below judges each record by its own flags.
        for (uint64_t t = 0; t < 10; ++t) {
            pair.a->transmit(t * 1000000, block, kBps);
        }
        pair.stop();
        // The number of records is not checked, since a damaged block need not come back as one
        // piece.
        const std::vector<TimedRecord> records = readAll(file);
        std::size_t rejected = 0;
        for (const TimedRecord &r : records) {
            const RecordHeader &h = r.record.header;
            if (h.errors & kErrorDamaged) {
                EXPECT_NE(h.damagedBits, 0);
            } else {
                // A block that crossed undamaged has to be a single record without flags, holding
                // the very bytes that were sent.
                EXPECT_EQ(h.errors, 0);
                EXPECT_EQ(r.record.frame, block);
            }
            // Rejected means that a frame was decoded but not accepted, unlike bytes in which no
            // frame ended. Decoding the record again must therefore give a frame, and a bad one.
            if (h.errors & kErrorRejected) {
                ++rejected;
                auto frame = frameOf(r.record);
                ASSERT_TRUE(frame);
                EXPECT_FALSE(frame->good());
            }
        }
        // Without this, a run in which no block was rejected would pass and leave the checks on
        // rejected frames untried.
        EXPECT_GT(rejected, 0u);
    }
    // A cut line: the transmission is recorded as lost, undamaged.
    {
        const fs::path file = root / "cut.pcap";
        CapturedPair pair(file);
        pair.network.find("l1")->setCut(true);
        pair.a->transmit(0, encoder.control(FrameKind::Enq), kBps);
        pair.stop();
        const std::vector<TimedRecord> records = readAll(file);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].record.header.errors, kErrorLost);
        // The cut takes away the listening receiver and the sender's carrier, yet the transmission
        // still reaches the tap.
        EXPECT_EQ(records[0].record.header.signals & kSignalReceiverListens, 0);
        EXPECT_EQ(records[0].record.header.signals & kSignalSenderCarrier, 0);
    }
    // Nobody listens: the far end has lowered DTR.
    {
        const fs::path file = root / "deaf.pcap";
        CapturedPair pair(file);
        // The pair's constructor raised DTR on both ends, so it has to be lowered before the ENQ
        // is sent.
        pair.b->setDtr(false);
        pair.a->transmit(0, encoder.control(FrameKind::Enq), kBps);
        pair.stop();
        const std::vector<TimedRecord> records = readAll(file);
        ASSERT_EQ(records.size(), 1u);
        // The comparison is exact: with b's DTR down, the sender's carrier is missing as well as
        // the listening receiver.
        EXPECT_EQ(records[0].record.header.signals, kSignalSenderDtr | kSignalSenderCts);
    }
}

TEST(LineCapture, AFileCutInsideARecordKeepsTheWholeOnes) {
    testsupport::TempRoot root;
    const fs::path file = root / "l1.pcap";
    CapturedPair pair(file);
    bsc::FrameEncoder encoder(CodeSet::Ebcdic);
    for (uint64_t t = 0; t < 3; ++t) {
        pair.a->transmit(t * 10000, encoder.control(FrameKind::Enq), kBps);
    }
    // Every record is on the file as soon as it is written, before the capture ends.
    auto live = readCapture(file);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->records.size(), 3u);
    pair.stop();
    // A record has at least its 12 header bytes, so taking 3 bytes off the end breaks the last
    // record and no other.
    fs::resize_file(file, fs::file_size(file) - 3);

    auto contents = readCapture(file);
    // Unlike a file that is no capture, a shortened one still reads: the result holds the whole
    // records and says that the end is missing.
    ASSERT_TRUE(contents);
    EXPECT_TRUE(contents->truncated);
    EXPECT_EQ(contents->records.size(), 2u);
}

TEST(LineCapture, FilesThatAreNoCaptureAreRefused) {
    testsupport::TempRoot root;
    testsupport::writeFile(root / "text.pcap", "not a capture at all, just some text\n");
    EXPECT_FALSE(readCapture(root / "text.pcap"));
    EXPECT_FALSE(readCapture(root / "missing.pcap"));
    // Creating a capture does not make a missing folder; it fails.
    EXPECT_FALSE(CaptureFile::create(root / "no-such-folder" / "x.pcap"));
}

}  // namespace
}  // namespace kova::sim::capture
