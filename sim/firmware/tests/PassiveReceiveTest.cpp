// A passive third end on a live point-to-point line, and streaming receive.
#include <gtest/gtest.h>

#include "common/protocol/Commands.h"
#include "common/protocol/LinkStatus.h"
#include "common/protocol/ReturnCodes.h"
#include "sim/firmware/tests/FirmwareRig.h"

using namespace kova;
using namespace kova::protocol;
using kova::sim::testing::FirmwareRig;
using kova::sim::testing::Reply;
using kova::sim::testing::t380Machine;
using kova::sim::testing::testConfig;

namespace {

constexpr uint8_t kFromA = 1;  // the place of the sending end in "ends = a, b, c"
constexpr uint8_t kFromB = 2;
constexpr uint8_t kMoreFollows = 0x08;
constexpr uint8_t kDamaged = 0x10;

struct Block {
    std::vector<uint8_t> text;
    uint8_t flags = 0;
    uint8_t direction = 0;
    bool operator==(const Block &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Block &b) {
    out << "dir " << int(b.direction) << " flags " << int(b.flags) << " [";
    for (uint8_t c : b.text) {
        out << int(c) << ' ';
    }
    return out << ']';
}

BscConfig tapConfig(bool streaming) {
    BscConfig config = testConfig(true);
    config.set(bscparam::kMiscBits, miscBitsFromBoxes(true, streaming));
    return config;
}

// Cards a and b exchange text; with a tap, card c is a third end of their line.
struct Exchange {
    Exchange(bool withTap, const std::string &lineExtra, BscConfig ends = testConfig(true),
             BscConfig tap = tapConfig(false))
        : rig(t380Machine(withTap ? 3 : 2, false) + "[line.l1]\nends = a, b" +
              (withTap ? ", c" : "") + "\n" + lineExtra) {
        rig.load("a", ends);
        rig.load("b", ends);
        if (withTap) {
            rig.load("c", tap);
        }
    }
    // Every block waiting at a card, as BSC_READ gives them.
    std::vector<Block> drain(const std::string &card) {
        std::vector<Block> out;
        for (;;) {
            Reply r = rig.read(card);
            if (r.returnCode() != 0) {
                EXPECT_EQ(r.returnCode(), returncode::kNoTextAvailable);
                return out;
            }
            out.push_back(Block{r.data, r.header.bscFlags, r.header.reserved14});
        }
    }
    FirmwareRig rig;
};

// a's first message is one transmission of two ITB blocks and an ETX block; b's answer waits
// for its ETX and goes as a conversational reply; then a sends an ETB and an ETX block.
const std::vector<Block> kFromAText = {
    {{0xC1, 0xC2, 0xC3}, bscflags::kItb, kFromA},
    {{0x10, 0x10, 0x03, 0x26}, uint8_t(bscflags::kTransparent | bscflags::kItb), kFromA},
    {{0xC4}, 0, kFromA},
    {{0xC5, 0xC6}, bscflags::kEtb, kFromA},
    {{0x00, 0xFF, 0x10}, bscflags::kTransparent, kFromA},
};
const std::vector<Block> kFromBText = {
    {{0xD1, 0xD2}, bscflags::kItb, kFromB},
    {{0xD3, 0xD4, 0xD5}, 0, kFromB},
};
constexpr size_t kFirstMessage = 3;  // blocks of a's first message

void runExchange(Exchange &x, std::vector<Block> *tapSaw, uint64_t phaseMs = 3000) {
    auto pollTap = [&](uint64_t ms) {
        for (uint64_t done = 0; done < ms; done += 20) {
            x.rig.run(20);
            if (tapSaw != nullptr) {
                std::vector<Block> got = x.drain("c");
                tapSaw->insert(tapSaw->end(), got.begin(), got.end());
            }
        }
    };
    auto writeA = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            ASSERT_EQ(x.rig.write("a", kFromAText[i].text, kFromAText[i].flags).returnCode(), 0);
        }
    };
    writeA(0, kFirstMessage);
    x.rig.run(3);  // b has answered the bid and is receiving
    for (const Block &b : kFromBText) {
        ASSERT_EQ(x.rig.write("b", b.text, b.flags).returnCode(), 0);
    }
    pollTap(phaseMs);
    writeA(kFirstMessage, kFromAText.size());
    pollTap(phaseMs);
}

// Every counter of a card's three records.
struct Counters {
    OperationalStats operational;
    BscErrorStats bscErrors;
    CommsErrorStats commsErrors;
    bool operator==(const Counters &) const = default;
};

void expectSame(const Counters &withTap, const Counters &without) {
    EXPECT_EQ(withTap.operational.counters, without.operational.counters);
    EXPECT_EQ(withTap.bscErrors.counters, without.bscErrors.counters);
    EXPECT_EQ(withTap.commsErrors.counters, without.commsErrors.counters);
}

Counters countersOf(FirmwareRig &rig, const std::string &card) {
    return Counters{rig.operational(card), rig.bscErrors(card), rig.commsErrors(card)};
}

std::vector<Block> inDirection(const std::vector<Block> &blocks, uint8_t direction) {
    std::vector<Block> out;
    for (const Block &b : blocks) {
        if (b.direction == direction) {
            out.push_back(b);
        }
    }
    return out;
}

// What a receiving station read, marked with the direction it came from.
std::vector<Block> marked(std::vector<Block> blocks, uint8_t direction) {
    for (Block &b : blocks) {
        b.direction = direction;
    }
    return blocks;
}

}  // namespace

TEST(SimFirmwarePassive, TapReceivesBothDirectionsByteExactInLineOrder) {
    Exchange tapped(true, "");
    std::vector<Block> tap;
    runExchange(tapped, &tap);

    std::vector<Block> expected = {kFromAText[0], kFromAText[1], kFromAText[2], kFromBText[0],
                                   kFromBText[1], kFromAText[3], kFromAText[4]};
    EXPECT_EQ(tap, expected);
    EXPECT_EQ(marked(tapped.drain("b"), kFromA), inDirection(expected, kFromA));
    EXPECT_EQ(marked(tapped.drain("a"), kFromB), inDirection(expected, kFromB));
    EXPECT_EQ(tapped.rig.operational("a").counters[opstat::kConversationalRepliesReceived], 1);

    // The tap sent nothing at all.
    OperationalStats c = tapped.rig.operational("c");
    for (size_t i = opstat::kFirstFrameSent; i < opstat::kFirstFrameSent + kFrameTypeCount; ++i) {
        EXPECT_EQ(c.counters[i], 0) << i;
    }
    EXPECT_EQ(c.received(FrameType::Etx), 3);
    EXPECT_EQ(c.received(FrameType::Itb), 3);
}

TEST(SimFirmwarePassive, EndsCountTheSameWithAndWithoutTheTap) {
    struct Case {
        const char *what;
        std::string lineExtra;
        uint64_t phaseMs;
    };
    const Case cases[] = {{"clean line", "", 3000}, {"noisy line", "error_rate = 0.006\n", 60000}};
    BscConfig ends = testConfig(true);
    ends.set(bscparam::kMaxRetransmissions, 50);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // One simulated machine at a time: each runs on the clock of the latest made.
        Counters plainA, plainB;
        {
            Exchange plain(false, c.lineExtra, ends);
            runExchange(plain, nullptr, c.phaseMs);
            plainA = countersOf(plain.rig, "a");
            plainB = countersOf(plain.rig, "b");
        }
        Exchange tapped(true, c.lineExtra, ends);
        std::vector<Block> tap;
        runExchange(tapped, &tap, c.phaseMs);
        if (!c.lineExtra.empty()) {
            // The noise made the stations refuse and repeat blocks, which the tap must not
            // deliver twice.
            EXPECT_GT(plainB.operational.sent(FrameType::Nak), 0);
        }
        expectSame(countersOf(tapped.rig, "a"), plainA);
        expectSame(countersOf(tapped.rig, "b"), plainB);
        // Whatever the stations took, the tap delivered once, byte-exact, per direction.
        std::vector<Block> atB = marked(tapped.drain("b"), kFromA);
        std::vector<Block> atA = marked(tapped.drain("a"), kFromB);
        EXPECT_EQ(atB, kFromAText);
        EXPECT_EQ(atA, kFromBText);
        EXPECT_EQ(inDirection(tap, kFromA), atB);
        EXPECT_EQ(inDirection(tap, kFromB), atA);
    }
}

TEST(SimFirmwarePassive, TapNeverTransmitsAndReportsItselfListening) {
    Exchange x(true, "");
    EXPECT_EQ(x.rig.write("c", {0xC1}, 0).returnCode(), 0x0B);
    Reply status = x.rig.command("c", command::kLinkStatus);
    EXPECT_EQ(decodeLinkStatus(status.data).internalState, 1);
    EXPECT_EQ(x.rig.read("c").returnCode(), returncode::kNoTextAvailable);
    // Closed, it hears nothing; open again, it does.
    ASSERT_EQ(x.rig.command("c", command::kCloseLink).returnCode(), 0);
    ASSERT_EQ(x.rig.write("a", {0xC1}, 0).returnCode(), 0);
    x.rig.run(500);
    EXPECT_EQ(x.rig.read("c").returnCode(), returncode::kDeviceClosed);
    ASSERT_EQ(x.rig.command("c", command::kOpenLink).returnCode(), 0);
    EXPECT_EQ(x.rig.read("c").returnCode(), returncode::kNoTextAvailable);
    ASSERT_EQ(x.rig.write("b", {0xC2}, 0).returnCode(), 0);
    x.rig.run(500);
    EXPECT_EQ(x.drain("c"), (std::vector<Block>{{{0xC2}, 0, kFromB}}));
}

TEST(SimFirmwarePassive, StreamingDeliversTextWhileItArrives) {
    // 9600 bit/s: a 600-byte block is on the line for about half a second.
    BscConfig ends = testConfig(true);
    ends.set(bscparam::kLineSpeedNumber, 0);
    BscConfig tap = tapConfig(true);
    tap.set(bscparam::kLineSpeedNumber, 0);
    Exchange x(true, "clock_bps = 9600\n", ends, tap);
    std::vector<uint8_t> text(600);
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<uint8_t>(i % 251 == 0x10 ? 0x11 : i % 251);
    }
    ASSERT_EQ(x.rig.write("a", text, bscflags::kTransparent).returnCode(), 0);
    std::vector<Block> chunks;
    for (int i = 0; i < 100; ++i) {
        x.rig.run(10);
        std::vector<Block> got = x.drain("c");
        chunks.insert(chunks.end(), got.begin(), got.end());
    }
    ASSERT_GE(chunks.size(), 10u);  // about one per 10 ms of the half second
    std::vector<uint8_t> joined;
    for (size_t i = 0; i < chunks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(chunks[i].direction, kFromA);
        bool last = i + 1 == chunks.size();
        EXPECT_EQ(chunks[i].flags, last ? bscflags::kTransparent : kMoreFollows);
        EXPECT_TRUE(last || !chunks[i].text.empty());
        joined.insert(joined.end(), chunks[i].text.begin(), chunks[i].text.end());
    }
    EXPECT_EQ(joined, text);
    EXPECT_EQ(x.drain("b").at(0).text, text);  // the exchange itself went on as usual
}

TEST(SimFirmwarePassive, StreamingMarksBlocksThatFailAndDeliversTheGoodOneWhole) {
    BscConfig ends = testConfig(true);
    ends.set(bscparam::kMaxRetransmissions, 30);
    Exchange x(true, "error_rate = 0.0005\n", ends, tapConfig(true));
    std::vector<uint8_t> text(200, 0xC1);
    ASSERT_EQ(x.rig.write("a", text, 0).returnCode(), 0);
    std::vector<Block> chunks;
    for (int i = 0; i < 300; ++i) {
        x.rig.run(20);
        std::vector<Block> got = x.drain("c");
        chunks.insert(chunks.end(), got.begin(), got.end());
    }
    ASSERT_EQ(x.drain("b").size(), 1u);
    // Pieces up to one without kMoreFollows make one block as the line carried it.
    std::vector<uint8_t> current;
    size_t good = 0;
    size_t damaged = 0;
    for (const Block &b : chunks) {
        current.insert(current.end(), b.text.begin(), b.text.end());
        if (b.flags & kMoreFollows) {
            continue;
        }
        if (b.flags & kDamaged) {
            ++damaged;
        } else {
            ++good;
            EXPECT_EQ(current, text);
        }
        current.clear();
    }
    EXPECT_TRUE(current.empty());  // nothing left unfinished
    EXPECT_EQ(good, 1u);
    uint16_t retransmitted = x.rig.operational("a").sent(FrameType::Etx) - 1;
    EXPECT_GT(retransmitted, 0) << "the line should have damaged at least one attempt";
    EXPECT_GE(damaged, x.rig.bscErrors("c").counters[bscerr::kReceiverBadBcc]);
    EXPECT_LE(damaged, retransmitted);
}
