// kovastat and kova-exporter on the real library, driver and machine: two T380 cards joined
// by a line, configured with kovasetup and loaded with galvor380, a text sent from card 0 to
// card 1. What the two programs report is compared with what the library reads from the cards
// itself; then card 0's processor is halted and a scrape still answers, with card 1's
// figures, after one time-out of the library.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <regex>
#include <thread>

#include "common/protocol/BscErrorStats.h"
#include "common/protocol/CommandBlock.h"
#include "common/protocol/Commands.h"
#include "common/protocol/LinkStatus.h"
#include "common/protocol/OperationalStats.h"
#include "common/protocol/ReturnCodes.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LinkedPair.h"
#include "tests/support/RunningSystem.h"
#include "tools/kovastat/tests/HttpGet.h"
#include "tools/kovastat/tests/JsonReader.h"
#include "vexa32mc.h"

namespace kova {
namespace {

using stat::testing::Json;
using stat::testing::JsonReader;

// The library's time-out of the pair, in seconds.
constexpr unsigned kTimeoutSeconds = 2;
// How long a test waits for an answer before it gives up (a guard, not a measurement).
constexpr int kGuardMs = 30000;

// One block serves request and answer: it is emptied, given the command and handed to the library.
// The result is the return code, and on 0 the caller decodes the answer from the same block.
uint8_t exchange(protocol::CommandBlock &block, int card, uint8_t command) {
    block.clear();
    block.setCommand(command);
    return VEXAControl(block.raw(), card);
}

// What the library reads from a card itself.
struct LibraryFigures {
    protocol::LinkStatus link;
    protocol::OperationalStats operational;
    protocol::BscErrorStats bscErrors;
};

// Registers the card just for the three exchanges. They share one block, so each answer is decoded
// before the next exchange overwrites it. The checks are EXPECT rather than ASSERT because gtest's
// fatal assertions need a function that returns void.
LibraryFigures readThroughLibrary(int card) {
    LibraryFigures figures;
    protocol::CommandBlock block;
    EXPECT_NE(VEXARegisterCard(card), VEXA_REGISTER_REFUSED);
    EXPECT_EQ(exchange(block, card, protocol::command::kLinkStatus), 0);
    figures.link = protocol::decodeLinkStatus(block.data());
    EXPECT_EQ(exchange(block, card, protocol::command::kReadOperationalStats), 0);
    figures.operational = protocol::decodeOperationalStats(block.data());
    EXPECT_EQ(exchange(block, card, protocol::command::kReadBscErrStats), 0);
    figures.bscErrors = protocol::decodeBscErrorStats(block.data());
    // The registration has to be given back here: later checks read the library's card mask and
    // expect to find no card left over from this helper.
    VEXADeregisterCard(card);
    return figures;
}

// Sends a text from card 0 and waits until card 1 has read it.
void sendText() {
    protocol::CommandBlock block;
    ASSERT_NE(VEXARegisterCard(0), VEXA_REGISTER_REFUSED);
    ASSERT_NE(VEXARegisterCard(1), VEXA_REGISTER_REFUSED);
    const std::vector<uint8_t> text = {0xC1, 0xC2, 0xC3};
    block.setCommand(protocol::command::kBscWrite);
    block.setPayload(text);
    ASSERT_EQ(VEXAControl(block.raw(), 0), 0);
    // Starting with "no text" makes the loop run at least once. Any other code ends it, whether
    // success or an error; if the deadline passes instead, the code is still "no text" and the
    // check for 0 after the loop fails.
    uint8_t code = protocol::returncode::kNoTextAvailable;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
    while (code == protocol::returncode::kNoTextAvailable &&
           std::chrono::steady_clock::now() < deadline) {
        // Every attempt goes through exchange(), which clears the block first, so neither the
        // written text nor an earlier answer is carried into the next read request.
        code = exchange(block, 1, protocol::command::kBscRead);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(code, 0);
    // The block now holds the answer of the last read, so its length must be that of the three
    // bytes written on card 0.
    EXPECT_EQ(block.length(), text.size());
    VEXADeregisterCard(1);
    VEXADeregisterCard(0);
}

// The card's object of a kovastat --json reading.
const Json &cardOf(const Json &reading, long long card) {
    // Static because the function returns a reference: for a card that is not listed, the caller
    // still gets an object that outlives the call.
    static const Json none;
    for (const Json &item : reading["cards"].items) {
        if (item["card"].number == card) {
            return item;
        }
    }
    return none;
}

// Compares by label, not by position in the JSON: for each index the library's label table gives
// the name to look up, and the library's own figure is the expected value.
void expectJsonMatches(const Json &card, const LibraryFigures &library) {
    using namespace protocol;
    // The link status was decoded into fields. Encoding it again gives one byte for each label, so
    // a single loop covers the whole status.
    const auto bytes = encodeLinkStatus(library.link);
    for (std::size_t i = 0; i < kLinkStatusSize; ++i) {
        EXPECT_EQ(card["link_status"][kLinkStatusLabels[i]].number, bytes[i])
            << kLinkStatusLabels[i];
    }
    const Json &ops = card["operational_stats"];
    // Only the counters before the first frame counter stand directly under operational_stats. The
    // frame counters are nested by direction and frame type, and the next loop checks them.
    for (std::size_t i = 0; i < opstat::kFirstFrameSent; ++i) {
        EXPECT_EQ(ops[operationalStatsLabel(i)].number, library.operational.counters[i]);
    }
    for (std::size_t t = 0; t < kFrameTypeCount; ++t) {
        const auto type = static_cast<FrameType>(t);
        EXPECT_EQ(ops[kFrameTypeGroupCaption]["TX"][kFrameTypeLabels[t]].number,
                  library.operational.sent(type))
            << kFrameTypeLabels[t];
        EXPECT_EQ(ops[kFrameTypeGroupCaption]["RX"][kFrameTypeLabels[t]].number,
                  library.operational.received(type))
            << kFrameTypeLabels[t];
    }
    for (std::size_t i = 0; i < kBscErrorCounterCount; ++i) {
        EXPECT_EQ(card["bsc_error_stats"][kBscErrorLabels[i]].number, library.bscErrors.counters[i])
            << kBscErrorLabels[i];
    }
}

// The value of one sample of the exposition; -1 when it is not there.
long long sampleValue(const std::string &text, const std::string &sample) {
    // The newline in front and the blank behind tie the match to a whole sample at the start of a
    // line, so a longer name with the same beginning does not count.
    const std::size_t at = text.find("\n" + sample + " ");
    if (at == std::string::npos) {
        return -1;
    }
    // Skips the newline, the sample and the blank. For "kova_driver_up", 14 characters long, the
    // number starts 16 characters after the match; stoll stops at the first character that is not
    // a digit.
    return std::stoll(text.substr(at + sample.size() + 2));
}

// The result is searched for as plain text, so label order and quoting must equal the exporter's.
// Card 0 with "etx" and "tx" gives
// kova_operational_frames_etx_total{card="0",model="ISA",direction="tx"}.
std::string frameSample(int card, const char *type, const char *direction) {
    return std::string("kova_operational_frames_") + type + "_total{card=\"" +
           std::to_string(card) + "\",model=\"ISA\",direction=\"" + direction + "\"}";
}

TEST(KovastatCommandLine, HelpVersionRefusalsAndAMissingDriver) {
    testsupport::TempRoot root;
    for (const char *program : {"kovastat", "kova-exporter"}) {
        SCOPED_TRACE(program);
        const testsupport::RunResult help = testsupport::run(program, {"-0", "--help"});
        EXPECT_EQ(help.exitCode, 0);
        // rfind with position 0 can match only at the very start, so this is a prefix test; the
        // rest of the help text may change freely.
        EXPECT_EQ(help.out.rfind(std::string("Usage: ") + program + " [-N ...]", 0), 0u)
            << help.out;
        const testsupport::RunResult version = testsupport::run(program, {"--version"});
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_EQ(version.out.rfind(std::string(program) + " ", 0), 0u) << version.out;
        // 16 is the first number past the valid range. A refused argument ends with code 2, while
        // a driver that cannot be opened, further down, ends with code 1.
        const testsupport::RunResult refused = testsupport::run(program, {"-16"});
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.err, std::string(program) + ": no card 16 (cards are 0 to 15)\nTry '" +
                                   program + " --help'.\n");
    }
    // No kovad in this root.
    const testsupport::RunResult alone = testsupport::run("kovastat", {"--json"});
    EXPECT_EQ(alone.exitCode, 1);
    // Even without a driver, standard output holds a complete JSON document with an empty card
    // list; the complaint goes to standard error alone.
    EXPECT_EQ(alone.out, "{\"driver_open\": false, \"timeout_seconds\": 10, \"cards\": []}\n");
    EXPECT_EQ(alone.err, "kovastat: the KOVA driver could not be opened\n");
}

// Each test gets its own root and machine. The order in SetUp matters: the pair must be running
// before this process sets up the library, and the library must be set up before a text can be
// sent.
class KovastatProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("KOVA_UI", "none", 1);
        // The helper returns a string, and an empty one means success; anything else is shown in
        // the failure message.
        ASSERT_EQ(testsupport::startLinkedPair(root, machine, KOVA_FIRMWARE_DIR, kTimeoutSeconds),
                  "");
        ASSERT_EQ(VEXASetup(), VEXA_SETUP_DONE);
        sendText();
    }
    void TearDown() override {
        // TearDown runs before the members are destroyed, so the library is finished while the
        // machine still exists.
        VEXACleanup();
        ::unsetenv("KOVA_UI");
    }

    // Must stay declared before the machine, which is constructed from it; members are destroyed
    // in reverse order, so the root also outlasts the machine.
    testsupport::TempRoot root;
    testsupport::RunningSystem machine{root, testsupport::kLinkedT380Pair};
};

TEST_F(KovastatProcess, JsonShowsTheLinkStatesAndCountersTheLibraryReads) {
    const LibraryFigures before0 = readThroughLibrary(0);
    const LibraryFigures before1 = readThroughLibrary(1);
    // The exchange is in the counters: a text block went out of card 0 and into card 1.
    EXPECT_GE(before0.operational.sent(protocol::FrameType::Etx), 1);
    EXPECT_GE(before1.operational.received(protocol::FrameType::Etx), 1);

    // This process holds card 1 while kovastat reads: kovastat shows it registered and gives
    // back only its own registrations.
    ASSERT_NE(VEXARegisterCard(1), VEXA_REGISTER_REFUSED);
    const testsupport::RunResult result = testsupport::run("kovastat", {"--json"});
    // In the low 16 bits, bit n stands for card n. The expected 1 << 1 is 2: card 1 is still held
    // by this process, and card 0, which kovastat has read as well, is free again.
    EXPECT_EQ(VEXAGetCards() & 0xFFFFu, 1u << 1);
    VEXADeregisterCard(1);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const auto reading = JsonReader::parse(result.out);
    ASSERT_TRUE(reading) << result.out;
    EXPECT_TRUE((*reading)["driver_open"].boolean);
    EXPECT_EQ((*reading)["timeout_seconds"].number, kTimeoutSeconds);
    ASSERT_EQ((*reading)["cards"].items.size(), 2u) << result.out;

    // The link is idle: the library reads the same figures after kovastat as before.
    const LibraryFigures after0 = readThroughLibrary(0);
    const LibraryFigures after1 = readThroughLibrary(1);
    // Equal counters on both sides of the kovastat run mean that its own reading in between must
    // show the same values. If they moved, the comparison below would prove nothing, so the test
    // stops here.
    ASSERT_EQ(before0.operational, after0.operational);
    ASSERT_EQ(before1.operational, after1.operational);

    for (const auto &[card, library] : {std::pair{0, &after0}, std::pair{1, &after1}}) {
        SCOPED_TRACE("card " + std::to_string(card));
        const Json &figures = cardOf(*reading, card);
        EXPECT_EQ(figures["model"].text, "ISA");
        EXPECT_EQ(figures["reading"].text, "ok");
        // Only card 1 was held during the run; readThroughLibrary() had already given card 0 back.
        EXPECT_EQ(figures["registered"].boolean, card == 1);
        // LibraryFigures has no modem status to compare with, so only the number of entries is
        // checked.
        EXPECT_EQ(figures["modem_status"].memberCount(), 2u);
        expectJsonMatches(figures, *library);
    }
    EXPECT_EQ(cardOf(*reading, 0)["location"].text, "io 0x360, window 0xD000:0x0000");
    EXPECT_EQ(cardOf(*reading, 1)["location"].text, "io 0x280, window 0xC000:0xA000");

    // The table names the same cards.
    const testsupport::RunResult table = testsupport::run("kovastat", {"-1"});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_NE(table.out.find("\n1     ISA      io 0x280, window 0xC000:0xA000"), std::string::npos)
        << table.out;
    // The option -1 limits the table to card 1, so no row may start with card 0.
    EXPECT_EQ(table.out.find("\n0     ISA"), std::string::npos) << table.out;
}

TEST_F(KovastatProcess, WatchRedrawsUntilInterruptedAndLeavesNoCardRegistered) {
    const auto outputFile = root / "watch.out";
    testsupport::ChildProcess watch("kovastat", {"--watch", "1"}, outputFile);
    // Counts the table headings written so far. Two of them show that the table was drawn again,
    // not just once.
    const auto readings = [&] {
        const std::string text = testsupport::readFile(outputFile);
        std::size_t count = 0;
        for (std::size_t at = text.find("CARD  MODEL"); at != std::string::npos;
             at = text.find("CARD  MODEL", at + 1)) {
            ++count;
        }
        return count;
    };
    ASSERT_TRUE(testsupport::waitUntil([&] { return readings() >= 2; }, kGuardMs))
        << testsupport::readFile(outputFile);
    EXPECT_EQ(watch.stop(SIGINT), 0);
    // This process holds no card here, so any bit set would be a registration that the interrupted
    // kovastat left behind.
    EXPECT_EQ(VEXAGetCards() & 0xFFFFu, 0u);
    const std::string text = testsupport::readFile(outputFile);
    EXPECT_NE(text.find("\n0     ISA      io 0x360, window 0xD000:0x0000     no          ok"),
              std::string::npos)
        << text;
}

TEST_F(KovastatProcess, TheExporterServesTheCountersAndAnswersDespiteAStuckCard) {
    const auto outputFile = root / "exporter.out";
    // Port 0 lets the system choose a free port, so the real number has to be taken from the line
    // the exporter prints.
    testsupport::ChildProcess exporter("kova-exporter", {"--port", "0"}, outputFile);
    std::smatch match;
    // The match keeps iterators into this string, so it is declared outside the lambda and must
    // not change before the port is read. The wait ends at the first match, which leaves it
    // untouched.
    std::string output;
    const std::regex listening("listening on http://127\\.0\\.0\\.1:([0-9]+)/metrics");
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            output = testsupport::readFile(outputFile);
            return std::regex_search(output, match, listening);
        },
        kGuardMs))
        << output;
    const auto port = static_cast<uint16_t>(std::stoi(match[1]));

    const LibraryFigures card0 = readThroughLibrary(0);
    const LibraryFigures card1 = readThroughLibrary(1);
    const auto scrape = stat::testing::httpGet(port, "/metrics", kGuardMs);
    ASSERT_TRUE(scrape);
    ASSERT_EQ(scrape->status, 200);
    const std::string &text = scrape->body;
    EXPECT_EQ(sampleValue(text, "kova_driver_up"), 1) << text;
    EXPECT_EQ(sampleValue(text, "kova_reading_timeouts"), 0);
    for (int card : {0, 1}) {
        const LibraryFigures &library = card == 0 ? card0 : card1;
        const std::string labels = "{card=\"" + std::to_string(card) + "\",model=\"ISA\"}";
        EXPECT_EQ(sampleValue(text, "kova_card_up" + labels), 1);
        EXPECT_EQ(sampleValue(text, frameSample(card, "etx", "tx")),
                  library.operational.sent(protocol::FrameType::Etx));
        EXPECT_EQ(sampleValue(text, frameSample(card, "etx", "rx")),
                  library.operational.received(protocol::FrameType::Etx));
        EXPECT_EQ(sampleValue(text, frameSample(card, "enq", "tx")),
                  library.operational.sent(protocol::FrameType::Enq));
        EXPECT_EQ(sampleValue(text, "kova_operational_received_frames_processed_total" + labels),
                  library.operational.counters[protocol::opstat::kReceivedFramesProcessed]);
        EXPECT_EQ(sampleValue(text, "kova_link_internal_state" + labels),
                  library.link.internalState);
    }
    // The loop only shows that exporter and library agree. These two checks make sure that the
    // text really was counted at both ends.
    EXPECT_GE(sampleValue(text, frameSample(0, "etx", "tx")), 1);
    EXPECT_GE(sampleValue(text, frameSample(1, "etx", "rx")), 1);

    // Halt card 0's processor (T380: control port 0x04): its firmware no longer answers.
    ASSERT_NE(VEXARegisterCard(0), VEXA_REGISTER_REFUSED);
    // Writes to the first port of card 0. The registration is needed only for this write and is
    // given back before the next scrape.
    VEXAWritePortByte(0, 0, 0x04);
    VEXADeregisterCard(0);

    const auto stuck = stat::testing::httpGet(port, "/metrics", kGuardMs);
    ASSERT_TRUE(stuck);
    ASSERT_EQ(stuck->status, 200);
    const std::string &late = stuck->body;
    // Card 0 cost one exchange that waited out the time-out; nothing more was sent to it.
    EXPECT_EQ(sampleValue(late, "kova_card_up{card=\"0\",model=\"ISA\"}"), 0) << late;
    EXPECT_EQ(sampleValue(late, "kova_card_timeouts{card=\"0\",model=\"ISA\"}"), 1);
    EXPECT_EQ(sampleValue(late, "kova_reading_timeouts"), 1);
    EXPECT_EQ(sampleValue(late, "kova_library_timeout_seconds"), kTimeoutSeconds);
    // -1 means the sample is absent: a card that did not answer has no counters in the scrape, not
    // zeros or the figures of the previous one.
    EXPECT_EQ(sampleValue(late, frameSample(0, "etx", "tx")), -1);
    EXPECT_EQ(sampleValue(late,
                          "kova_card_info{card=\"0\",model=\"ISA\",location=\"io 0x360, "
                          "window 0xD000:0x0000\"}"),
              1);
    // Card 1's figures are all there.
    EXPECT_EQ(sampleValue(late, "kova_card_up{card=\"1\",model=\"ISA\"}"), 1);
    // The figures read before the halt still serve as the expected values, since no further text
    // has been sent to card 1.
    EXPECT_EQ(sampleValue(late, frameSample(1, "etx", "rx")),
              card1.operational.received(protocol::FrameType::Etx));
    EXPECT_EQ(sampleValue(late, "kova_link_internal_state{card=\"1\",model=\"ISA\"}"),
              card1.link.internalState);

    // kovastat reports the stuck card the same way.
    const testsupport::RunResult result = testsupport::run("kovastat", {"--json"});
    // A stuck card is part of the report and not a failure of the program, so the exit code stays
    // 0.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto reading = JsonReader::parse(result.out);
    ASSERT_TRUE(reading) << result.out;
    EXPECT_EQ(cardOf(*reading, 0)["reading"].text, "timed out");
    EXPECT_EQ(cardOf(*reading, 0)["timeouts"].number, 1);
    EXPECT_FALSE(cardOf(*reading, 0).has("link_status"));
    EXPECT_EQ(cardOf(*reading, 1)["reading"].text, "ok");
    expectJsonMatches(cardOf(*reading, 1), card1);

    // Signal 15 is SIGTERM; the exporter must end on it with exit code 0.
    EXPECT_EQ(exporter.stop(15), 0);
}

}  // namespace
}  // namespace kova
